// The names of the M-Bus library live in namespace mbus. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace common {}

namespace mbus {
using namespace common;
} // namespace mbus
