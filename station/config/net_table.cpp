/*
 * Keeps the station's nets in an IniFile: the Options key Nets lists the net numbers, and each
 * net's section holds its port, speed, timing and device list. LoadNets fills Nets and records
 * whether the list parsed. Each operation that writes first asks refuseDamagedList, then changes
 * the vector and calls SaveNets, which writes the list and every section and then the file. A net
 * from AddNet stays pending and out of the file until ApplyNet stores it or CancelEdit drops it.
 * Renumbering and deleting a net also move or erase its device and value sections through
 * DeviceRecordTable.
 */
#include "station/config/net_table.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "station/address_lists.h"
#include "station/config/device_table.h"
#include "station/config/serial_port_choice.h"

#include <algorithm>

#include "station/config/names.h"

namespace station_config {

namespace {

// A null pointer lets a caller ignore the reason.
void setMessage(QString *message, const QString &text)
{
    if (message)
        *message = text;
}

// A whole decimal number, blanks around it allowed, nothing else.
bool strictInteger(const QString &text, int &value)
{
    const QString t = text.trimmed();
    // At most nine digits and no sign, so any accepted text fits in an int. " 42 " gives 42, while
    // "+5", "4.0" and "" are refused.
    if (t.isEmpty() || t.size() > 9)
        return false;
    if (!std::all_of(t.begin(), t.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
        return false;
    value = t.toInt();
    return true;
}

}  // namespace

bool NetRecordTable::LoadNets(const IniFile &ini)
{
    // Loading drops any pending net and any earlier failure, so the table reflects the file alone.
    m_pending = -1;
    m_listFailed = false;
    m_loadWarning.clear();
    // A file without the key has a single net, number 1.
    NetListText = ini.ReadString(QStringLiteral("Options"), QStringLiteral("Nets"), QStringLiteral("1"));
    std::vector<int> numbers;
    // The nets are still built from the numbers returned, but the flag makes every saving
    // operation refuse. The stored list is therefore left as it is.
    if (!ParseNetNumberList(NetListText, MaxNets, numbers)) {
        m_listFailed = true;
        m_loadWarning = TranslateFormat("The list of nets cannot be read and is left as it is: %s",
                                        QStringLiteral("Nets=") + NetListText);
    }
    Nets.assign(numbers.size(), TMBusNet());
    for (size_t i = 0; i < numbers.size(); ++i) {
        TMBusNet &net = Nets[i];
        net.NetNumber = numbers[i];
        const QString section = StationConfiguration::NetSectionName(net.NetNumber);
        // Defaults for missing keys are port 1, 2400 baud, 5 repeats, a 100 ms pause, no NKE to
        // UD2 pause, a 1500 ms time-out and no wake-up bytes. A net with no Enabled key is enabled
        // and one with no Name key is named after its section.
        net.Port = ini.ReadInteger(section, QStringLiteral("Port"), 1);
        net.Baudrate = ini.ReadInteger(section, QStringLiteral("Baudrate"), 2400);
        net.Repeat = ini.ReadInteger(section, QStringLiteral("Repeat"), 5);
        net.CommandPause = ini.ReadInteger(section, QStringLiteral("CommandPause"), 100);
        net.NKEToUD2Pause = ini.ReadInteger(section, QStringLiteral("NKEToUD2Pause"), 0);
        net.MBusDevices = ini.ReadString(section, QStringLiteral("MBusDevices"), QString());
        net.TimeOut = ini.ReadInteger(section, QStringLiteral("TimeOut"), 1500);
        net.WakeUpBytes = ini.ReadInteger(section, QStringLiteral("WakeUpBytes"), 0);
        net.Name = ini.ReadString(section, QStringLiteral("Name"), section);
        net.Enabled = ini.ReadBool(section, QStringLiteral("Enabled"), true);
    }
    return !m_listFailed;
}

bool NetRecordTable::refuseDamagedList(QString *message) const
{
    if (!m_listFailed)
        return false;
    setMessage(message, m_loadWarning);
    return true;
}

QString NetRecordTable::BuildNetList() const
{
    QStringList numbers;
    for (const TMBusNet &net : Nets)
        numbers << QString::asprintf("%03i", net.NetNumber);
    return numbers.join(QLatin1Char(','));
}

// Only changes the IniFile in memory; SaveNets writes the file afterwards with UpdateFile.
void NetRecordTable::writeNets(IniFile &ini)
{
    // NetListText follows what is written, so it matches the file after a save.
    NetListText = BuildNetList();
    ini.WriteString(QStringLiteral("Options"), QStringLiteral("Nets"), NetListText);
    for (const TMBusNet &net : Nets) {
        const QString section = StationConfiguration::NetSectionName(net.NetNumber);
        ini.WriteString(section, QStringLiteral("Name"), net.Name);
        ini.WriteBool(section, QStringLiteral("Enabled"), net.Enabled);
        ini.WriteString(section, QStringLiteral("MBusDevices"), net.MBusDevices);
        ini.WriteInteger(section, QStringLiteral("Port"), net.Port);
        ini.WriteInteger(section, QStringLiteral("Baudrate"), net.Baudrate);
        ini.WriteInteger(section, QStringLiteral("Repeat"), net.Repeat);
        ini.WriteInteger(section, QStringLiteral("CommandPause"), net.CommandPause);
        ini.WriteInteger(section, QStringLiteral("NKEToUD2Pause"), net.NKEToUD2Pause);
        ini.WriteInteger(section, QStringLiteral("TimeOut"), net.TimeOut);
        ini.WriteInteger(section, QStringLiteral("WakeUpBytes"), net.WakeUpBytes);
    }
}

bool NetRecordTable::SaveNets(IniFile &ini, QString *message)
{
    if (refuseDamagedList(message))
        return false;
    if (m_pending >= 0) {
        // A net that is being added is written by ApplyNet only.
        TMBusNet pending = Nets[static_cast<size_t>(m_pending)];
        // The pending net is taken out so that neither the list nor its section is written. It is
        // then put back at the same index, so m_pending still points at it.
        Nets.erase(Nets.begin() + m_pending);
        writeNets(ini);
        Nets.insert(Nets.begin() + m_pending, pending);
    } else {
        writeNets(ini);
    }
    if (!ini.UpdateFile()) {
        setMessage(message, Translate("Cannot save the configuration"));
        return false;
    }
    return true;
}

// Returns the lowest number from 1 to MaxNets that no net has, or 0 when all are taken.
int NetRecordTable::FirstFreeNetNumber() const
{
    for (int number = 1; number <= MaxNets; ++number) {
        if (!NumberUsed(number))
            return number;
    }
    return 0;
}

// exceptIndex lets a net being edited keep its own number without counting as a clash.
int NetRecordTable::indexOfNumber(int number, int exceptIndex) const
{
    for (size_t i = 0; i < Nets.size(); ++i) {
        if (static_cast<int>(i) != exceptIndex && Nets[i].NetNumber == number)
            return static_cast<int>(i);
    }
    return -1;
}

QString NetRecordTable::NumberUsedText(int number, int exceptIndex) const
{
    const int user = indexOfNumber(number, exceptIndex);
    if (user < 0)
        return QString();
    // Gives "Net number 003 is used by" (translated), a blank, and the other net's name.
    return TranslateFormat("Net number %s is used by", QString::asprintf("%03i", number)) + QLatin1Char(' ')
           + Nets[static_cast<size_t>(user)].Name;
}

bool NetRecordTable::NumberUsed(int number, int exceptIndex) const
{
    return indexOfNumber(number, exceptIndex) >= 0;
}

int NetRecordTable::AddNet(const QString &name)
{
    // Only one net can be pending at a time, and none is added beyond MaxNets.
    if (m_pending >= 0 || static_cast<int>(Nets.size()) >= MaxNets)
        return -1;
    TMBusNet net;
    net.NetNumber = FirstFreeNetNumber();
    net.Name = name;
    net.Enabled = true;
    net.Port = 1;
    net.Baudrate = 2400;
    net.Repeat = 5;
    net.CommandPause = 100;
    // A new net differs from LoadNets' missing-key defaults: it gets a 2 s NKE to UD2 pause and a
    // 2500 ms time-out.
    net.NKEToUD2Pause = 2;
    net.TimeOut = 2500;
    net.WakeUpBytes = 0;
    Nets.push_back(net);
    m_pending = static_cast<int>(Nets.size()) - 1;
    return m_pending;
}

bool NetRecordTable::CancelEdit()
{
    // An index outside the vector still clears the pending mark.
    if (m_pending < 0 || m_pending >= static_cast<int>(Nets.size())) {
        m_pending = -1;
        return false;
    }
    Nets.erase(Nets.begin() + m_pending);
    m_pending = -1;
    return true;
}

int NetRecordTable::MinimumCommandPause(int baudrate)
{
    // EN 13757-2 lets a meter take 11 bit times of idle line after its answer before it
    // listens again; a request sent sooner is lost and every try ends in its time-out.
    const int speed = NetSpeed(baudrate);
    // Rounded up to whole milliseconds. At 2400 baud, 11 bit times are 4.58 ms, and (11000 + 2399)
    // / 2400 gives 5. The same sum gives 37 at 300 baud and 2 at 9600 baud.
    return (11 * 1000 + speed - 1) / speed;
}

int NetRecordTable::NetSpeed(int baudrate)
{
    // Only 300, 2400 and 9600 baud are kept; any other value, such as 1200, becomes 2400.
    return baudrate == 300 || baudrate == 9600 ? baudrate : 2400;
}

int NetRecordTable::MinimumTimeOut(int baudrate)
{
    // Any speed other than 300 or 9600 gets the 2400 baud value, as in NetSpeed.
    switch (baudrate) {
    case 300:
        return 5000;
    case 9600:
        return 1200;
    default:
        return 1500;
    }
}

bool NetRecordTable::ApplyNet(int index, const NetFields &fields, IniFile &ini, QString *message,
                              const QString *portDevice)
{
    // The first failing check gives the message, and nothing in the table changes before all
    // checks pass.
    if (refuseDamagedList(message))
        return false;
    if (index < 0 || index >= static_cast<int>(Nets.size())) {
        setMessage(message, Translate("Cannot save the configuration"));
        return false;
    }
    if (fields.NetNumber < 0 || fields.NetNumber > 999) {
        setMessage(message, Translate("Wrong number of net"));
        return false;
    }
    if (NumberUsed(fields.NetNumber, index)) {
        setMessage(message, NumberUsedText(fields.NetNumber, index));
        return false;
    }
    std::vector<int> addresses;
    // The list is only checked here. It is stored as typed unless renumbering replaces it.
    if (!DeviceRecordTable::ParseDeviceList(fields.MBusDevices, addresses)) {
        setMessage(message, Translate("Wrong format in list of address"));
        return false;
    }
    const QString portRefusal = SerialPortChoice::PortRefusal(fields.Port, portDevice ? *portDevice : QString());
    if (!portRefusal.isEmpty()) {
        setMessage(message, portRefusal);
        return false;
    }

    TMBusNet &net = Nets[static_cast<size_t>(index)];
    // Only a net that is already in the file moves its devices when its number changes; a pending
    // net just takes the new number.
    const bool added = index == m_pending;
    QString devices = fields.MBusDevices;
    if (!added && net.NetNumber != fields.NetNumber) {
        // RenumberNet moves the device and value sections and puts the new net's list in devices.
        // If it refuses, this net's fields stay as they were.
        if (!DeviceRecordTable::RenumberNet(net.NetNumber, fields.NetNumber, ini, &devices, message))
            return false;
        // The old number names no net any more; its section would only mislead.
        ini.EraseSection(StationConfiguration::NetSectionName(net.NetNumber));
    }
    net.NetNumber = fields.NetNumber;
    net.Name = fields.Name;
    net.Port = fields.Port;
    // The speed is normalized first because both minimums below depend on it.
    net.Baudrate = NetSpeed(fields.Baudrate);
    net.MBusDevices = devices;
    // Time-out and pause are only raised to the new speed's minimum, never lowered. A switch to
    // 300 baud lifts a 1500 ms time-out to 5000 ms and a 5 ms pause to 37 ms.
    net.TimeOut = std::max(net.TimeOut, MinimumTimeOut(net.Baudrate));
    net.CommandPause = std::max(net.CommandPause, MinimumCommandPause(net.Baudrate));
    if (portDevice)
        SerialPortChoice::MapPort(ini, net.Port, *portDevice);
    // Cleared before SaveNets so the net just added is written with the others.
    m_pending = -1;
    return SaveNets(ini, message);
}

bool NetRecordTable::ValidateExtendedSettings(const ExtendedNetTexts &texts, TMBusNet &net, QString *message,
                                              int *wrongField)
{
    struct Field {
        const QString *text;
        int *target;
        int low;
        int high;
        const char *label;
    };
    // The checks use a copy, so a refused field leaves net untouched, including fields that passed
    // before it.
    TMBusNet checked = net;
    // A time-out below the speed's minimum ends every try before a long answer is in, and
    // no pause at all talks into the idle time a meter needs after its answer.
    const Field fields[] = {
        {&texts.Repeat, &checked.Repeat, 1, 99, "Number of repetitions"},
        {&texts.CommandPause, &checked.CommandPause, MinimumCommandPause(net.Baudrate), 65535,
         "Pause between commands[ms]"},
        {&texts.NKEToUD2Pause, &checked.NKEToUD2Pause, 0, 3600, "Command NKE to UD2 pause[s]"},
        {&texts.TimeOut, &checked.TimeOut, MinimumTimeOut(net.Baudrate), 65535, "Timeout[ms]"},
        {&texts.WakeUpBytes, &checked.WakeUpBytes, 0, 1000, "Wake up number of bytes"},
    };
    for (const Field &field : fields) {
        int value = 0;
        // The limits follow the net's current speed. At 2400 baud a time-out of "1000" fails, and
        // wrongField becomes 3, its position in the table above.
        if (!strictInteger(*field.text, value) || value < field.low || value > field.high) {
            if (wrongField)
                *wrongField = static_cast<int>(&field - fields);
            // The message names the field and its range, for example "Timeout[ms]: Enter a whole
            // number from 1500 - 65535" before translation.
            setMessage(message, Translate(QString::fromLatin1(field.label)) + QStringLiteral(": ")
                                    + TranslateFormat("Enter a whole number from %s", QString::number(field.low)
                                                      + QStringLiteral(" - ") + QString::number(field.high)));
            return false;
        }
        *field.target = value;
    }
    net = checked;
    return true;
}

bool NetRecordTable::ApplyExtendedSettings(int index, const ExtendedNetTexts &texts, IniFile &ini, QString *message)
{
    if (refuseDamagedList(message))
        return false;
    if (index < 0 || index >= static_cast<int>(Nets.size())) {
        setMessage(message, Translate("Cannot save the configuration"));
        return false;
    }
    // A copy is validated, so a refused text changes neither the table nor the file.
    TMBusNet net = Nets[static_cast<size_t>(index)];
    if (!ValidateExtendedSettings(texts, net, message))
        return false;
    Nets[static_cast<size_t>(index)] = net;
    return SaveNets(ini, message);
}

bool NetRecordTable::SetEnabled(int first, int last, bool on, IniFile &ini, QString *message)
{
    if (refuseDamagedList(message))
        return false;
    const int count = static_cast<int>(Nets.size());
    // The range is clipped to the existing nets, and the table is saved even when no net lies in
    // it.
    for (int i = std::max(0, first); i <= last && i < count; ++i)
        Nets[static_cast<size_t>(i)].Enabled = on;
    return SaveNets(ini, message);
}

bool NetRecordTable::CanDelete(int first, int last) const
{
    const int count = static_cast<int>(Nets.size());
    // At least one net must remain and no net may be pending. With three nets, rows 0 to 1 can go
    // but rows 0 to 2 cannot.
    return count >= 2 && first >= 0 && last >= first && last < count && last - first + 1 < count
           && m_pending < 0;
}

bool NetRecordTable::DeleteNets(int first, int last, IniFile &ini, QString *message)
{
    if (refuseDamagedList(message))
        return false;
    if (!CanDelete(first, last)) {
        setMessage(message, Translate("Cannot delete item"));
        return false;
    }
    // Each net's devices, values and own section are erased before it leaves the vector. SaveNets
    // then writes the list without it.
    for (int i = first; i <= last; ++i) {
        const int number = Nets[static_cast<size_t>(i)].NetNumber;
        DeviceRecordTable::EraseAllDevices(number, ini);
        ini.EraseSection(StationConfiguration::NetSectionName(number));
    }
    Nets.erase(Nets.begin() + first, Nets.begin() + last + 1);
    return SaveNets(ini, message);
}

} // namespace station_config
