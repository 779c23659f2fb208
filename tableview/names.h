// The names of the table viewer program Rowlook live in namespace tableview. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace tableview_core {}
namespace common {}
namespace common_widgets {}

namespace tableview {
using namespace tableview_core;
using namespace common;
using namespace common_widgets;
} // namespace tableview
