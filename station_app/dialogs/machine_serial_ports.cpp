/*
 * Turns each port that QSerialPortInfo::availablePorts reports into a SerialPortEntry of port
 * name, system location, description, manufacturer and serial number, in Qt's order.
 */
#include "station_app/dialogs/machine_serial_ports.h"

#include <QSerialPortInfo>

#include "station_app/dialogs/names.h"

namespace station_dialogs {

std::vector<SerialPortEntry> MachineSerialPorts()
{
    std::vector<SerialPortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports.push_back({info.portName(), info.systemLocation(), info.description(), info.manufacturer(),
                         info.serialNumber()});
    return ports;
}

} // namespace station_dialogs
