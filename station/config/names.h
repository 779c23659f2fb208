// The names of the station's configuration live in namespace station_config. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace station {}
namespace mbus {}
namespace common {}

namespace station_config {
using namespace station;
using namespace mbus;
using namespace common;
} // namespace station_config
