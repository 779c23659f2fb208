// The names of the viewer's core live in namespace viewer_core. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace common {}

namespace viewer_core {
using namespace common;
} // namespace viewer_core
