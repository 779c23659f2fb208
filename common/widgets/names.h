// The names of the widgets the window programs share live in namespace common_widgets. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace common {}

namespace common_widgets {
using namespace common;
} // namespace common_widgets
