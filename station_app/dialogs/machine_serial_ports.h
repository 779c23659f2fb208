// The serial ports of this machine as Qt Serial Port lists them, for the nets editor.
#pragma once
#include "station/config/serial_port_choice.h"

#include <vector>

#include "station_app/dialogs/names.h"

namespace station_dialogs {

std::vector<SerialPortEntry> MachineSerialPorts();

} // namespace station_dialogs
