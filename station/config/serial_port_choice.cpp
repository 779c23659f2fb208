/*
 * Builds the list of serial devices the nets editor offers and maps COM numbers to device files in
 * the Ports section. Offers sorts the system's entries by port name, keeps one entry per device
 * file and pairs each with a stable by-id link found by StablePath. OfferIndex and DescribePath
 * then match a stored path against that list. PathRefusal and PortRefusal check a number and path
 * before MapPort writes or removes the Ports key. Comparing canonical paths is what lets a by-id
 * link, another symlink and the raw device count as one device.
 */
#include "station/config/serial_port_choice.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "mbus/port_names.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "station/config/names.h"

namespace station_config {

namespace {

const QString kPorts = QStringLiteral("Ports");

// The device file a path finally leads to; the path itself when it does not exist here.
QString resolved(const QString &path)
{
    // canonicalFilePath follows every symlink and is empty for a missing file, so a missing device
    // still compares by its own text.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// "ttyS2" before "ttyS10": the letters first, then the number at the end.
bool portNameLess(const QString &a, const QString &b)
{
    // Example: "ttyS10" splits to stem "ttyS" and number 10. A name with no trailing digits gets
    // -1, so "ttyS" sorts before "ttyS0".
    auto split = [](const QString &name, QString &stem, long long &number) {
        qsizetype digits = name.size();
        while (digits > 0 && name[digits - 1].isDigit())
            --digits;
        stem = name.left(digits);
        number = digits < name.size() ? name.mid(digits).toLongLong() : -1;
    };
    QString stemA, stemB;
    long long numberA = 0, numberB = 0;
    split(a, stemA, numberA);
    split(b, stemB, numberB);
    // Stems compare case-sensitively by character code, so "ttyACM0" sorts before "ttyS0" whatever
    // their numbers.
    if (stemA != stemB)
        return stemA < stemB;
    return numberA < numberB;
}

}  // namespace

SerialPortChoice::SerialPortChoice(const QString &byIdFolder) : m_byIdFolder(byIdFolder) {}

QString SerialPortChoice::StablePath(const QString &device) const
{
    const QString target = resolved(device);
    // System is included because the links lead to device files rather than regular files. Sorting
    // by name makes the first matching link the one chosen when several lead to the same device.
    const QFileInfoList links =
        QDir(m_byIdFolder).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.isSymLink() && resolved(link.absoluteFilePath()) == target)
            return link.absoluteFilePath();
    }
    // No link leads here (no by-id folder, or a device udev gives no link), so the device path
    // itself is stored.
    return device;
}

std::vector<SerialPortOffer> SerialPortChoice::Offers(const std::vector<SerialPortEntry> &ports) const
{
    std::vector<SerialPortEntry> sorted = ports;
    // The sort is stable, so entries whose names compare equal keep the system's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SerialPortEntry &a, const SerialPortEntry &b) {
        return portNameLess(a.portName, b.portName);
    });
    std::vector<SerialPortOffer> offers;
    QStringList seen;
    for (const SerialPortEntry &port : sorted) {
        // An entry without a system location is taken to live in /dev under its port name.
        const QString device = port.systemLocation.isEmpty() ? QStringLiteral("/dev/") + port.portName
                                                             : port.systemLocation;
        const QString target = resolved(device);
        // Entries that resolve to one device file give a single offer, the first in sorted order.
        // An entry without a name gives none and is not recorded as seen.
        if (port.portName.isEmpty() || seen.contains(target))
            continue;
        seen << target;
        QStringList pieces{port.portName};
        // Blank pieces are dropped so the text has no doubled separators. For example, name
        // "ttyUSB0", description "FT232R USB UART", a blank manufacturer and serial "A12345" give
        // "ttyUSB0 - FT232R USB UART - A12345".
        for (const QString &piece : {port.description, port.manufacturer, port.serialNumber}) {
            if (!piece.trimmed().isEmpty())
                pieces << piece.trimmed();
        }
        offers.push_back({StablePath(device), device, pieces.join(QStringLiteral(" - "))});
    }
    return offers;
}

int SerialPortChoice::OfferIndex(const std::vector<SerialPortOffer> &offers, const QString &path) const
{
    const QString wanted = path.trimmed();
    // A blank path matches no offer, so an unmapped COM number shows none.
    if (wanted.isEmpty())
        return -1;
    const QString target = resolved(wanted);
    for (size_t i = 0; i < offers.size(); ++i) {
        const SerialPortOffer &offer = offers[i];
        // A stored by-id path still finds its offer after the adapter has become another ttyUSB
        // device, because both names resolve to the same file.
        if (offer.path == wanted || offer.device == wanted || resolved(offer.device) == target)
            return static_cast<int>(i);
    }
    return -1;
}

QString SerialPortChoice::DescribePath(const std::vector<SerialPortOffer> &offers, const QString &path) const
{
    const int index = OfferIndex(offers, path);
    if (index >= 0)
        return offers[static_cast<size_t>(index)].text;
    // The path exists but the system did not list it as a serial port.
    if (QFileInfo::exists(path.trimmed()))
        return Translate("Not listed as a serial port of this machine");
    return Translate("Not present on this machine");
}

QString SerialPortChoice::DevicePath(const IniFile &ini, int comNumber)
{
    return PortDevicePath(ini, comNumber);
}

QString SerialPortChoice::PathRefusal(const QString &path)
{
    const QString text = path.trimmed();
    if (text.isEmpty())
        return QString();
    // The path is refused if any character is below 0x20 (tab, newline and the like) or if it does
    // not start with '/'.
    const bool control = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; });
    if (!text.startsWith(QLatin1Char('/')) || control)
        return TranslateFormat("Enter the full path of the serial device, such as /dev/ttyUSB0: %s", text);
    return QString();
}

QString SerialPortChoice::PortRefusal(int comNumber, const QString &path)
{
    // The number is checked first, so an out-of-range number reports only that refusal.
    if (comNumber < MinPortNumber || comNumber > MaxPortNumber)
        return Translate("Wrong serial port");
    return PathRefusal(path);
}

bool SerialPortChoice::MapPort(IniFile &ini, int comNumber, const QString &path, QString *message)
{
    const QString refusal = PortRefusal(comNumber, path);
    if (!refusal.isEmpty()) {
        if (message)
            *message = refusal;
        return false;
    }
    const QString key = QString::number(comNumber);
    const QString text = path.trimmed();
    // The comparison uses the trimmed text, so the default device typed with surrounding spaces
    // still removes the key rather than storing it.
    if (text.isEmpty() || text == DefaultPortDevicePath(comNumber)) {
        if (ini.ValueExists(kPorts, key))
            ini.DeleteKey(kPorts, key);
        return true;
    }
    // The key is written only when its text differs, so storing the same path again leaves the
    // settings untouched.
    if (ini.ReadString(kPorts, key, QString()) != text)
        ini.WriteString(kPorts, key, text);
    return true;
}

} // namespace station_config
