// The names of the viewer program Corvelle live in namespace viewer. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace viewer_core {}
namespace common {}
namespace common_widgets {}

namespace viewer {
using namespace viewer_core;
using namespace common;
using namespace common_widgets;
} // namespace viewer
