// The names of the meter simulator live in namespace meter_simulator. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace common {}

namespace meter_simulator {
using namespace common;
} // namespace meter_simulator
