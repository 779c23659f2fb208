// The names of the readout station's core live in namespace station. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace mbus {}
namespace common {}

namespace station {
using namespace mbus;
using namespace common;
} // namespace station
