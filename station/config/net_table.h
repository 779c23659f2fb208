// The nets of the station as the nets dialog keeps them: the Nets list of section Options
// and the net sections "NET_%03i" of "Tallymere.ini", with adding, editing, renumbering,
// enabling, deleting and the extended timing of a net. Every change is written to the
// file at once; a refused change writes nothing.
#pragma once
#include "station/configuration.h"

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "station/config/names.h"

namespace common { class IniFile; }

namespace station_config {

// The edit fields of one net.
struct NetFields {
    int NetNumber = 0;
    QString Name;
    int Port = 1;
    int Baudrate = 2400;
    QString MBusDevices;
};

// The five texts of the extended net settings, in the order of the dialog's fields.
struct ExtendedNetTexts {
    QString Repeat;
    QString CommandPause;
    QString NKEToUD2Pause;
    QString TimeOut;
    QString WakeUpBytes;
};

class NetRecordTable {
public:
    static constexpr int MaxNets = 50;

    std::vector<TMBusNet> Nets;
    QString NetListText;   // Nets of Options as last read or written

    // Reads the Nets list (default "1") and every net section with the nets editor's
    // defaults. A list that does not parse keeps the nets before the fault, sets
    // ListFailed and a warning; nothing is written back while it is set.
    bool LoadNets(const IniFile &ini);
    bool ListFailed() const { return m_listFailed; }
    const QString &LoadWarning() const { return m_loadWarning; }
    // Writes Nets and every net section, then the file.
    bool SaveNets(IniFile &ini, QString *message = nullptr);

    // The smallest number from 1 to 50 that no net uses (0 when all are used).
    int FirstFreeNetNumber() const;
    bool NumberUsed(int number, int exceptIndex = -1) const;

    // Appends a new net with the defaults of a new net (not written until ApplyNet).
    // -1 when the table is full.
    int AddNet(const QString &name);
    bool CancelEdit();
    int PendingIndex() const { return m_pending; }

    // Stores the fields into net `index`, raises the time-out to the speed's minimum and
    // writes all nets. Refused (false, `message`, nothing written) for a number outside 0
    // to 999 or used by another net, a device list that does not parse, or a damaged list.
    // A changed number takes the net's devices and variables along. With `portDevice`, the
    // device file is stored for the net's COM number in section Ports (refused, before
    // anything is written, when it is no full path).
    bool ApplyNet(int index, const NetFields &fields, IniFile &ini, QString *message = nullptr,
                  const QString *portDevice = nullptr);
    // Checks all five texts (Repeat 1-99, the pause between commands and the time-out from
    // the minimum of the net's speed to 65535 ms, NKE pause 0-3600 s, wake-up bytes 0-1000)
    // before storing any, then writes all nets.
    bool ApplyExtendedSettings(int index, const ExtendedNetTexts &texts, IniFile &ini, QString *message = nullptr);
    // The same check for `net` (its speed sets the minimums). `wrongField` receives the
    // position of the refused text in the dialog's order (0 Repeat .. 4 WakeUpBytes).
    static bool ValidateExtendedSettings(const ExtendedNetTexts &texts, TMBusNet &net, QString *message,
                                         int *wrongField = nullptr);

    bool SetEnabled(int first, int last, bool on, IniFile &ini, QString *message = nullptr);
    // At least one net always remains: two or more nets, and not all of them selected.
    bool CanDelete(int first, int last) const;
    // Removes the nets first to last with their devices and variables.
    bool DeleteNets(int first, int last, IniFile &ini, QString *message = nullptr);

    // The speed a net is stored and timed with: 300 and 9600 bit/s as given, any other
    // number the default 2400.
    static int NetSpeed(int baudrate);
    // The shortest answer time-out a speed allows (ms).
    static int MinimumTimeOut(int baudrate);
    // The shortest pause before a request a speed allows (ms).
    static int MinimumCommandPause(int baudrate);
    // Why `number` cannot be taken by net `exceptIndex` ("Net number 003 is used by Boiler
    // room"); empty when no other net has it.
    QString NumberUsedText(int number, int exceptIndex = -1) const;
    QString BuildNetList() const;

private:
    // The first net other than `exceptIndex` with this number; -1 when there is none.
    int indexOfNumber(int number, int exceptIndex) const;
    bool refuseDamagedList(QString *message) const;
    void writeNets(IniFile &ini);

    bool m_listFailed = false;
    QString m_loadWarning;
    int m_pending = -1;
};

} // namespace station_config
