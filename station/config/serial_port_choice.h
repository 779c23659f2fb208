// The machine's serial ports as the nets editor offers them for a COM number, and the
// section "Ports" of "Tallymere.ini" that maps a COM number to its device file.
#pragma once
#include <QString>
#include <vector>

#include "station/config/names.h"

namespace common { class IniFile; }

namespace station_config {

// One port as the system lists it (the dialog fills these from QSerialPortInfo).
struct SerialPortEntry {
    QString portName;         // "ttyUSB0"
    QString systemLocation;   // "/dev/ttyUSB0"
    QString description;
    QString manufacturer;
    QString serialNumber;
};

// One line of the device list: the path stored for the COM number and what it shows.
struct SerialPortOffer {
    QString path;     // the stable /dev/serial/by-id name when there is one, else the device
    QString device;   // the device file itself, "/dev/ttyUSB0"
    QString text;     // "ttyUSB0 - FT232R USB UART - FTDI - A12345"
};

class SerialPortChoice {
public:
    // `byIdFolder` holds the links udev makes per adapter; tests point it elsewhere.
    explicit SerialPortChoice(const QString &byIdFolder = QStringLiteral("/dev/serial/by-id"));

    // One offer per device, in the order of the port names ("ttyS2" before "ttyS10").
    std::vector<SerialPortOffer> Offers(const std::vector<SerialPortEntry> &ports) const;
    // The link in the by-id folder that leads to `device`, else `device` itself. A USB
    // adapter keeps its by-id name when it is plugged in elsewhere or after another adapter,
    // while /dev/ttyUSB0 may then name a different one.
    QString StablePath(const QString &device) const;
    // The offer that stands for `path` (the same name, or both lead to the same device
    // file); -1 when none does.
    int OfferIndex(const std::vector<SerialPortOffer> &offers, const QString &path) const;
    // What the device list says about the device behind a COM number.
    QString DescribePath(const std::vector<SerialPortOffer> &offers, const QString &path) const;

    // The device COM n stands for: key n of Ports, else /dev/ttyS<n-1>.
    static QString DevicePath(const IniFile &ini, int comNumber);
    // Why `path` cannot be stored for a COM number; empty when it can. Only a full path
    // opens: a bare name would be looked up in whatever folder the station started in.
    static QString PathRefusal(const QString &path);
    // Why COM `comNumber` with device `path` cannot be stored: a number outside COM1 to
    // COM99, else the path's refusal; empty when both can.
    static QString PortRefusal(int comNumber, const QString &path);
    // Stores `path` as key n of Ports (the settings object only; the caller writes the
    // file). The default device, or an empty path, removes the key, so the file keeps
    // only real choices. False, with nothing changed, for a refused path or number.
    static bool MapPort(IniFile &ini, int comNumber, const QString &path, QString *message = nullptr);

private:
    QString m_byIdFolder;
};

} // namespace station_config
