// The names of the station program Tallymere live in namespace station_app. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace station_dialogs {}
namespace station_config {}
namespace station {}
namespace mbus {}
namespace common {}
namespace common_widgets {}

namespace station_app {
using namespace station_dialogs;
using namespace station_config;
using namespace station;
using namespace mbus;
using namespace common;
using namespace common_widgets;
} // namespace station_app
