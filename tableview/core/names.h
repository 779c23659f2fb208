// The names of the table viewer's core live in namespace tableview_core. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace common {}

namespace tableview_core {
using namespace common;
} // namespace tableview_core
