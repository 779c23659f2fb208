// The meters of one net as the device editor keeps them: the net's MBusDevices list and
// the device sections "NET_%03i_DEV_%03i" of "Tallymere.ini", with adding, editing,
// enabling, deleting, moving to another net and renumbering a whole net. Every change is
// written to the file at once; a refused change writes nothing.
#pragma once
#include "station/configuration.h"

#include <QString>
#include <QStringList>
#include <vector>

#include "station/config/names.h"

namespace common { class IniFile; }

namespace station_config {

// The edit fields of one device.
struct DeviceFields {
    int MBusAddress = 0;
    QString Name;
    QString Type;
    QString SerialNumber;
    QString SecondaryMBusAddress;
    int MaxMBusFrames = 1;
};

// What a move did: the devices moved, and one line per device left where it was.
struct DeviceMoveResult {
    bool ok = false;          // false: refused as a whole, nothing written
    QString message;          // why it was refused
    int moved = 0;
    QStringList skipped;      // "DEV_005: ..." per device that stayed
};

class DeviceRecordTable {
public:
    static constexpr int MaxDevices = 250;

    int ListNet = 0;
    std::vector<TMBusDevice> Devices;
    QString DeviceListText;   // MBusDevices as last read or written

    // Reads the net's list and every listed device section. A list that does not parse
    // keeps the devices before the fault, sets ListFailed and a warning; no operation
    // writes while it is set, because writing the shortened list back would orphan the rest.
    bool LoadDevices(const IniFile &ini);
    bool ListFailed() const { return m_listFailed; }
    const QString &LoadWarning() const { return m_loadWarning; }

    // The device section "NET_%03i_DEV_%03i" of net `net` as stored, whether or not the
    // net's list names it (a meter dropped from the list keeps its section).
    static TMBusDevice ReadDevice(const IniFile &ini, int net, int address);

    // Writes the list and every device, then the file.
    bool SaveDevices(IniFile &ini, QString *message = nullptr);

    // The address Add proposes: the smallest free address above the last device's in the
    // same range (1 to 250 or 501 to 999), else the lowest free one; 0 when none is free.
    int NewDeviceAddress() const;
    // Appends a new device (not written until ApplyDevice): enabled, one frame, secondary
    // address "00000000", no variables and not configured. -1 when the net is full.
    int AddDevice(const QString &name);
    // Drops a device added and not yet applied; true when one was dropped.
    bool CancelEdit();
    int PendingIndex() const { return m_pending; }

    // True when a device other than `exceptIndex` has this address.
    bool AddressUsed(int address, int exceptIndex = -1) const;
    // Why `address` cannot be given to device `exceptIndex` ("Address 001 is used by Heat
    // meter flat 1"); empty when no other device has it.
    QString AddressUsedText(int address, int exceptIndex = -1) const;
    // The first device other than `exceptIndex` with this address; -1 when there is none.
    int IndexOfAddress(int address, int exceptIndex = -1) const;

    // Stores the fields into device `index` and writes it. Refused (false, `message`) for
    // an address that is no list address or that another device has, a secondary address
    // that is no number of up to eight digits (devices at 501 to 999), and a damaged list.
    // A changed address takes the device's value sections along.
    bool ApplyDevice(int index, const DeviceFields &fields, IniFile &ini, QString *message = nullptr);

    bool SetEnabled(int first, int last, bool on, IniFile &ini, QString *message = nullptr);
    // Removes the devices first to last with their sections.
    bool DeleteDevices(int first, int last, IniFile &ini, QString *message = nullptr);
    // Moves the devices first to last with their variables to net `destination`. The same
    // net or a destination whose list is damaged refuses the move; a device whose address
    // the destination already has, or that no longer fits, stays and is reported.
    DeviceMoveResult MoveDevices(int first, int last, int destination, IniFile &ini);

    // Moves every device of net oldNet to newNet (values included); the old net's list
    // becomes empty. `newList` receives the new net's device list.
    static bool RenumberNet(int oldNet, int newNet, IniFile &ini, QString *newList = nullptr,
                            QString *message = nullptr);
    // Erases every device and value section of a net (in memory; the caller writes).
    static void EraseAllDevices(int net, IniFile &ini);

    // Device lists of the editors: 1 to 250 and 501 to 999 (ParseDeviceList) or 1 to 250
    // (ParsePrimaryList), at most 250 addresses.
    static bool ParseDeviceList(const QString &text, std::vector<int> &addresses);
    static bool ParsePrimaryList(const QString &text, std::vector<int> &addresses);
    QString FormatAddressList() const;
    // A secondary address: a whole number from 0 to 99999999 written in at most 8 digits.
    static bool IsValidSecondaryText(const QString &text);
    // The refusal of a typed secondary address that is not one, quoting what was typed.
    static QString WrongSecondaryText(const QString &typed);

    QString DeviceSectionName(int index) const;

private:
    bool refuseDamagedList(QString *message) const;
    void writeDevice(IniFile &ini, const TMBusDevice &device) const;
    void writeList(IniFile &ini);

    bool m_listFailed = false;
    QString m_loadWarning;
    int m_pending = -1;
};

} // namespace station_config
