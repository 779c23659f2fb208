/*
 * Keeps a net's device list (MBusDevices in the net section) in step with the section of each
 * listed device. LoadDevices parses the list and reads every section; SaveDevices writes the list
 * back in table order, then the sections, then flushes the file with UpdateFile. An unparsable
 * list marks the table as damaged, and every method that writes refuses with the load warning
 * until a reload. m_pending marks the one record that AddDevice created and ApplyDevice has not
 * committed: SaveDevices skips its section, CancelEdit removes it, and deletes and moves clear the
 * mark. MoveDevices and RenumberNet carry sections and variables to another net and flush once at
 * the end.
 */
#include "station/config/device_table.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "station/address_lists.h"
#include "station/config/settings_sections.h"
#include "station/config/value_table.h"

#include <algorithm>

#include "station/config/names.h"

namespace station_config {

namespace {

// The message pointer may be null, in which case the text is dropped.
void setMessage(QString *message, const QString &text)
{
    if (message)
        *message = text;
}

QString deviceText(int address)
{
    return QString::asprintf("DEV_%03i", address);
}

// The device sections of `device` under net `net`, and its variables, read from one
// place and written to another (a move between nets or a change of address).
void copyDeviceValues(IniFile &ini, int fromNet, int fromAddress, int toNet, int toAddress)
{
    // Loads under the source coordinates and then writes the same values under the target ones.
    // The source sections are left in place for the caller to erase.
    ValueRecordTable values;
    values.NetNumber = fromNet;
    values.DeviceAddress = fromAddress;
    values.LoadValues(ini);
    values.NetNumber = toNet;
    values.DeviceAddress = toAddress;
    values.WriteValues(ini);
}

}  // namespace

QString DeviceRecordTable::DeviceSectionName(int index) const
{
    // An index outside the table gives the section name for address 0.
    const int address = index >= 0 && index < static_cast<int>(Devices.size())
                            ? Devices[static_cast<size_t>(index)].MBusAddress
                            : 0;
    return StationConfiguration::DeviceSectionName(ListNet, address);
}

bool DeviceRecordTable::ParseDeviceList(const QString &text, std::vector<int> &addresses)
{
    return ParseEditorDeviceList(text, addresses, false);
}

bool DeviceRecordTable::ParsePrimaryList(const QString &text, std::vector<int> &addresses)
{
    return ParseEditorDeviceList(text, addresses, true);
}

QString DeviceRecordTable::FormatAddressList() const
{
    std::vector<int> addresses;
    for (const TMBusDevice &device : Devices)
        addresses.push_back(device.MBusAddress);
    // The text follows table order, not address order.
    return station::FormatAddressList(addresses);
}

bool DeviceRecordTable::IsValidSecondaryText(const QString &text)
{
    // Surrounding spaces are ignored, and 1 to 8 ASCII digits are required. " 1234 " passes, while
    // "123456789", "12a" and "" fail.
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 8)
        return false;
    return std::all_of(t.begin(), t.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

QString DeviceRecordTable::WrongSecondaryText(const QString &typed)
{
    return Translate("Wrong format of secondary address") + QStringLiteral(": \"") + typed.trimmed()
           + QStringLiteral("\" - ") + Translate("enter a number of up to 8 digits");
}

bool DeviceRecordTable::LoadDevices(const IniFile &ini)
{
    // Each load starts with no pending record and no damage, so a reload clears a refusal.
    m_pending = -1;
    m_listFailed = false;
    m_loadWarning.clear();
    const QString netSection = StationConfiguration::NetSectionName(ListNet);
    DeviceListText = ini.ReadString(netSection, QStringLiteral("MBusDevices"), QString());
    std::vector<int> addresses;
    // On a parse failure the addresses that were read are still shown, capped at MaxDevices, but
    // the list text is kept as it was and never rewritten.
    if (!ParseDeviceList(DeviceListText, addresses)) {
        m_listFailed = true;
        m_loadWarning = TranslateFormat("The list of devices cannot be read and is left as it is: %s",
                                        netSection + QStringLiteral(" MBusDevices=") + DeviceListText);
        if (static_cast<int>(addresses.size()) > MaxDevices)
            addresses.resize(MaxDevices);
    }
    Devices.assign(addresses.size(), TMBusDevice());
    for (size_t i = 0; i < addresses.size(); ++i)
        Devices[i] = ReadDevice(ini, ListNet, addresses[i]);
    return !m_listFailed;
}

TMBusDevice DeviceRecordTable::ReadDevice(const IniFile &ini, int net, int address)
{
    TMBusDevice device;
    device.MBusAddress = address;
    const QString section = StationConfiguration::DeviceSectionName(net, address);
    device.Name = ini.ReadString(section, QStringLiteral("Name"), QString());
    device.Enabled = ini.ReadBool(section, QStringLiteral("Enabled"), false);
    // A missing key reads as an extended ID, unlike AddDevice, which sets it off.
    device.ExtendedID = ini.ReadBool(section, QStringLiteral("ExtendedID"), true);
    device.Type = ini.ReadString(section, QStringLiteral("Type"), QString());
    device.SerialNumber = ini.ReadString(section, QStringLiteral("SerialNumber"), QString());
    device.SecondaryMBusAddress = ini.ReadString(section, QStringLiteral("SecondaryMBusAddress"), QString());
    // A missing key gives 1 frame, 0 becomes 1, and 25 becomes 10.
    device.MaxMBusFrames = std::clamp(ini.ReadInteger(section, QStringLiteral("MaxMBusFrames"), 1), 1, 10);
    device.ConfiguredValues = ini.ReadBool(section, QStringLiteral("ConfiguredValues"), false);
    device.NumberOfValues = std::clamp(ini.ReadInteger(section, QStringLiteral("NumberOfValues"), 1), 0,
                                       ValueRecordTable::MaxValues);
    return device;
}

bool DeviceRecordTable::refuseDamagedList(QString *message) const
{
    // True means the caller must stop, and the message then holds the load warning.
    if (!m_listFailed)
        return false;
    setMessage(message, m_loadWarning);
    return true;
}

void DeviceRecordTable::writeDevice(IniFile &ini, const TMBusDevice &device) const
{
    const QString section = StationConfiguration::DeviceSectionName(ListNet, device.MBusAddress);
    // ReadDevice takes the address from the list, not from this key.
    ini.WriteInteger(section, QStringLiteral("MBusAddress"), device.MBusAddress);
    ini.WriteString(section, QStringLiteral("Name"), device.Name);
    ini.WriteBool(section, QStringLiteral("Enabled"), device.Enabled);
    ini.WriteBool(section, QStringLiteral("ExtendedID"), device.ExtendedID);
    ini.WriteString(section, QStringLiteral("Type"), device.Type);
    ini.WriteString(section, QStringLiteral("SerialNumber"), device.SerialNumber);
    ini.WriteString(section, QStringLiteral("SecondaryMBusAddress"), device.SecondaryMBusAddress);
    ini.WriteInteger(section, QStringLiteral("MaxMBusFrames"), device.MaxMBusFrames);
    ini.WriteBool(section, QStringLiteral("ConfiguredValues"), device.ConfiguredValues);
    ini.WriteInteger(section, QStringLiteral("NumberOfValues"), device.NumberOfValues);
}

void DeviceRecordTable::writeList(IniFile &ini)
{
    // The stored list text is regenerated from the table, so it also follows the records in
    // memory.
    DeviceListText = FormatAddressList();
    // Nothing is flushed here; the caller calls UpdateFile.
    ini.WriteString(StationConfiguration::NetSectionName(ListNet), QStringLiteral("MBusDevices"), DeviceListText);
}

bool DeviceRecordTable::SaveDevices(IniFile &ini, QString *message)
{
    if (refuseDamagedList(message))
        return false;
    writeList(ini);
    for (size_t i = 0; i < Devices.size(); ++i) {
        // The pending record's address is in the list written just above, but its section is
        // written only by ApplyDevice.
        if (static_cast<int>(i) != m_pending)
            writeDevice(ini, Devices[i]);
    }
    // All writes above stay in the settings object in memory when the flush fails.
    if (!ini.UpdateFile()) {
        setMessage(message, Translate("Cannot save the configuration"));
        return false;
    }
    return true;
}

// Passing a record's own index lets its address be checked against the other records only.
int DeviceRecordTable::IndexOfAddress(int address, int exceptIndex) const
{
    for (size_t i = 0; i < Devices.size(); ++i) {
        if (static_cast<int>(i) != exceptIndex && Devices[i].MBusAddress == address)
            return static_cast<int>(i);
    }
    return -1;
}

bool DeviceRecordTable::AddressUsed(int address, int exceptIndex) const
{
    return IndexOfAddress(address, exceptIndex) >= 0;
}

QString DeviceRecordTable::AddressUsedText(int address, int exceptIndex) const
{
    const int user = IndexOfAddress(address, exceptIndex);
    if (user < 0)
        return QString();
    const QString &userName = Devices[static_cast<size_t>(user)].Name;
    // A device without a usable name is shown as DEV_ plus its three-digit address.
    const QString name = userName.trimmed().isEmpty() ? deviceText(address) : userName;
    return TranslateFormat("Address %s is used by", QString::asprintf("%03i", address)) + QLatin1Char(' ') + name;
}

int DeviceRecordTable::NewDeviceAddress() const
{
    auto freeIn = [this](int from, int to) {
        for (int a = from; a <= to; ++a) {
            if (!AddressUsed(a))
                return a;
        }
        return 0;
    };
    // The range of the last record is continued first. If the last address is 12 and 13 is free,
    // the result is 13. If the last address is 250, the range above is empty, so the lowest free
    // address of 1..250 is used, and after that 501..999. Zero means every address in both ranges
    // is taken.
    if (!Devices.empty()) {
        const int last = Devices.back().MBusAddress;
        int found = 0;
        if (last >= 1 && last <= 250)
            found = freeIn(last + 1, 250);
        else if (last >= 501 && last <= 999)
            found = freeIn(last + 1, 999);
        if (found)
            return found;
    }
    if (const int low = freeIn(1, 250))
        return low;
    return freeIn(501, 999);
}

int DeviceRecordTable::AddDevice(const QString &name)
{
    // Only one record can be pending, and a full table takes no new record.
    if (m_pending >= 0 || static_cast<int>(Devices.size()) >= MaxDevices)
        return -1;
    const int address = NewDeviceAddress();
    if (address == 0)
        return -1;
    TMBusDevice device;
    device.MBusAddress = address;
    device.Name = name;
    device.Enabled = true;
    device.ExtendedID = false;
    // A new record gets a secondary address of eight zeros, which passes IsValidSecondaryText.
    device.SecondaryMBusAddress = QStringLiteral("00000000");
    device.MaxMBusFrames = 1;
    // A new device has no variables yet; whatever an earlier device left in this slot or
    // under this address must not be read for it.
    device.ConfiguredValues = false;
    device.NumberOfValues = 0;
    Devices.push_back(device);
    // The new record is pending until ApplyDevice or CancelEdit.
    m_pending = static_cast<int>(Devices.size()) - 1;
    return m_pending;
}

bool DeviceRecordTable::CancelEdit()
{
    // A stale pending index is reset and nothing is erased.
    if (m_pending < 0 || m_pending >= static_cast<int>(Devices.size())) {
        m_pending = -1;
        return false;
    }
    Devices.erase(Devices.begin() + m_pending);
    m_pending = -1;
    return true;
}

bool DeviceRecordTable::ApplyDevice(int index, const DeviceFields &fields, IniFile &ini, QString *message)
{
    if (refuseDamagedList(message))
        return false;
    if (index < 0 || index >= static_cast<int>(Devices.size())) {
        setMessage(message, Translate("Cannot save the configuration"));
        return false;
    }
    // The checks run in this order, and each failure leaves both the table and the settings
    // untouched.
    if (!IsValidListAddress(fields.MBusAddress)) {
        setMessage(message, Translate("Wrong address format"));
        return false;
    }
    if (AddressUsed(fields.MBusAddress, index)) {
        setMessage(message, AddressUsedText(fields.MBusAddress, index));
        return false;
    }
    // A secondary address is required only for internal addresses, 501 and up.
    if (fields.MBusAddress >= 501 && !IsValidSecondaryText(fields.SecondaryMBusAddress)) {
        setMessage(message, WrongSecondaryText(fields.SecondaryMBusAddress));
        return false;
    }

    TMBusDevice &device = Devices[static_cast<size_t>(index)];
    const bool added = index == m_pending;
    const int oldAddress = device.MBusAddress;
    // A committed record whose address changes is treated as a move. A pending record never is,
    // because it has no variables yet.
    const bool moved = !added && oldAddress != fields.MBusAddress;
    ValueRecordTable values;
    // The variables are read into memory before the old sections are erased, because after that
    // they could not be read back.
    if (moved) {
        values.NetNumber = ListNet;
        values.DeviceAddress = oldAddress;
        values.LoadValues(ini);
    }
    device.MBusAddress = fields.MBusAddress;
    device.Name = fields.Name;
    device.Type = fields.Type;
    device.SerialNumber = fields.SerialNumber;
    device.SecondaryMBusAddress = fields.SecondaryMBusAddress;
    device.MaxMBusFrames = std::clamp(fields.MaxMBusFrames, 1, 10);

    if (added || moved) {
        // Sections left under the new address by a device that no list names any more
        // would otherwise be read as this device's variables.
        settings_sections::EraseDevice(ini, ListNet, device.MBusAddress);
    }
    // The old address's sections go, and the variables loaded above are rewritten under the new
    // address after the device section.
    if (moved)
        settings_sections::EraseDevice(ini, ListNet, oldAddress);
    writeDevice(ini, device);
    if (moved) {
        values.DeviceAddress = device.MBusAddress;
        values.WriteValues(ini);
    }
    // The pending mark is cleared before the flush, so even a failed flush leaves the record
    // committed in memory.
    m_pending = -1;
    writeList(ini);
    if (!ini.UpdateFile()) {
        setMessage(message, Translate("Cannot save the configuration"));
        return false;
    }
    return true;
}

bool DeviceRecordTable::SetEnabled(int first, int last, bool on, IniFile &ini, QString *message)
{
    if (refuseDamagedList(message))
        return false;
    const int count = static_cast<int>(Devices.size());
    // The range is clipped: a negative first starts at 0 and a last past the end stops at the last
    // record. Every section is then written again.
    for (int i = std::max(0, first); i <= last && i < count; ++i)
        Devices[static_cast<size_t>(i)].Enabled = on;
    return SaveDevices(ini, message);
}

bool DeviceRecordTable::DeleteDevices(int first, int last, IniFile &ini, QString *message)
{
    if (refuseDamagedList(message))
        return false;
    const int count = static_cast<int>(Devices.size());
    // An empty table or an empty range ends up here with first greater than last.
    first = std::max(0, first);
    last = std::min(last, count - 1);
    if (first > last) {
        setMessage(message, Translate("Cannot delete item"));
        return false;
    }
    // Sections are erased while the records still name their addresses.
    for (int i = first; i <= last; ++i)
        settings_sections::EraseDevice(ini, ListNet, Devices[static_cast<size_t>(i)].MBusAddress);
    Devices.erase(Devices.begin() + first, Devices.begin() + last + 1);
    // A pending record outside the range becomes an ordinary record, and SaveDevices writes its
    // section.
    m_pending = -1;
    return SaveDevices(ini, message);
}

DeviceMoveResult DeviceRecordTable::MoveDevices(int first, int last, int destination, IniFile &ini)
{
    DeviceMoveResult result;
    if (refuseDamagedList(&result.message))
        return result;
    const int count = static_cast<int>(Devices.size());
    first = std::max(0, first);
    last = std::min(last, count - 1);
    if (first > last) {
        result.message = Translate("Cannot delete item");
        return result;
    }
    // Moving to the same net is refused before any check of the target.
    if (destination == ListNet) {
        result.message = Translate("The devices are already in this net");
        return result;
    }
    if (destination < 0 || destination > 999) {
        result.message = Translate("Select destination net");
        return result;
    }
    DeviceRecordTable target;
    target.ListNet = destination;
    // The target list is read from the same settings object, so sections written below are seen by
    // the final flush.
    target.LoadDevices(ini);
    if (target.ListFailed()) {
        result.message = target.LoadWarning();
        return result;
    }

    std::vector<TMBusDevice> staying;
    for (int i = 0; i < count; ++i) {
        const TMBusDevice &device = Devices[static_cast<size_t>(i)];
        if (i < first || i > last) {
            staying.push_back(device);
            continue;
        }
        // A device is skipped with a reason and stays in this net when the destination already
        // uses its address or is full. The move goes on with the next device.
        if (target.AddressUsed(device.MBusAddress)) {
            result.skipped << deviceText(device.MBusAddress) + QStringLiteral(": ")
                                  + Translate("the destination net has a device with this address");
            staying.push_back(device);
            continue;
        }
        if (static_cast<int>(target.Devices.size()) >= MaxDevices) {
            result.skipped << deviceText(device.MBusAddress) + QStringLiteral(": ")
                                  + Translate("the destination net is full");
            staying.push_back(device);
            continue;
        }
        // Stale sections at the destination are erased first. The device and its variables are
        // then written there, and only then are the source sections erased, because
        // copyDeviceValues reads from them.
        settings_sections::EraseDevice(ini, destination, device.MBusAddress);
        target.Devices.push_back(device);
        target.writeDevice(ini, device);
        copyDeviceValues(ini, ListNet, device.MBusAddress, destination, device.MBusAddress);
        settings_sections::EraseDevice(ini, ListNet, device.MBusAddress);
        ++result.moved;
    }
    // The remaining devices keep their relative order.
    Devices = std::move(staying);
    m_pending = -1;
    // Both lists are rewritten and one flush covers every change of the move.
    target.writeList(ini);
    writeList(ini);
    result.ok = ini.UpdateFile();
    if (!result.ok)
        result.message = Translate("Cannot save the configuration");
    return result;
}

bool DeviceRecordTable::RenumberNet(int oldNet, int newNet, IniFile &ini, QString *newList, QString *message)
{
    DeviceRecordTable source;
    source.ListNet = oldNet;
    source.LoadDevices(ini);
    // Renumbering to the same number changes nothing and reports the current list, even a damaged
    // one.
    if (oldNet == newNet) {
        if (newList)
            *newList = source.DeviceListText;
        return true;
    }
    if (source.ListFailed()) {
        setMessage(message, source.LoadWarning());
        return false;
    }
    DeviceRecordTable target;
    target.ListNet = newNet;
    target.LoadDevices(ini);
    if (target.ListFailed()) {
        setMessage(message, target.LoadWarning());
        return false;
    }
    // Checked before anything moves: a renumbering that stopped half-way would leave the
    // net's devices split between two numbers.
    for (const TMBusDevice &device : source.Devices) {
        if (target.AddressUsed(device.MBusAddress)) {
            setMessage(message, TranslateFormat("The address %s is used by another device",
                                                deviceText(device.MBusAddress)));
            return false;
        }
    }
    // The combined count is checked up front, so the whole net moves and is not left split when
    // the destination fills.
    if (source.Devices.size() + target.Devices.size() > static_cast<size_t>(MaxDevices)) {
        setMessage(message, Translate("the destination net is full"));
        return false;
    }
    // An empty source has nothing to move, and the destination's list stays as it is.
    if (source.Devices.empty()) {
        if (newList)
            *newList = target.DeviceListText;
        return true;
    }
    const DeviceMoveResult moved = source.MoveDevices(0, static_cast<int>(source.Devices.size()) - 1, newNet, ini);
    if (!moved.ok) {
        setMessage(message, moved.message);
        return false;
    }
    if (newList)
        *newList = ini.ReadString(StationConfiguration::NetSectionName(newNet), QStringLiteral("MBusDevices"), QString());
    return true;
}

void DeviceRecordTable::EraseAllDevices(int net, IniFile &ini)
{
    // Only the settings change here; no record held in memory is removed.
    settings_sections::EraseNetDevices(ini, net);
}

} // namespace station_config
