// The viewer's model of a record file: its nets, devices and variables in the order their
// keys first occur, with names from the file or from "Corvelle.ini", and the structure pass
// that builds it (and the day index) in one read. The tree and the views read it.
#pragma once
#include "viewer/core/day_index.h"
#include "viewer/core/line_index.h"
#include "viewer/core/record_reader.h"
#include "viewer/core/record_walk.h"
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "viewer/core/names.h"

namespace common { class IniFile; }

namespace viewer_core {

// One net. The tree node is the window's: entry i is shown by the i-th net node.
struct TSit {
    int NetNumber = 0;
    QString Name;               // shown in the tree
    std::vector<int> Devices;   // DeviceTable indices of its devices, in table order
};

// One device.
struct TPristroj {
    int NetNumber = 0;
    int DeviceAddress = 0;
    QString Name;                 // shown in the tree
    QString Serial;               // the first serial number of its lines (field 4 of ten, field 2 of six)
    int NetIndex = -1;            // NetTable index of its net
    std::vector<int> Variables;   // VariableTable indices of its variables, in table order
};

// One variable.
struct TVelicina {
    int NetNumber = 0;
    int DeviceAddress = 0;
    int VariableNumber = 0;
    QString Name;                 // shown in the tree: the file's "name[unit]" or an override
    int DeviceIndex = -1;         // DeviceTable index of its device
    std::int64_t Rows = 0;        // lines of this variable the structure pass read
};

// How a structure pass ended. The caller shows message (translated) in a message box
// with caption Translate("Error") when the pass is loud; NoData is a plain message.
struct StructureResult {
    // NoData: the file holds no record line (no line at all, or none whose key could be
    // read). Damaged: the file could not be read to its end (a read error, or it was cut
    // under the pass).
    enum Outcome { Loaded, CannotOpen, NoData, Damaged, Cancelled };
    Outcome outcome = Loaded;
    QString message;              // empty for Loaded and Cancelled
    std::int64_t lines = 0;       // lines read (empty and damaged lines included)
    std::int64_t records = 0;     // record lines read: lines whose key could be read
    std::int64_t damagedLine = 0; // 1-based line number of a Damaged file
    LineReader::OpenError openError = LineReader::OpenError::None;  // why CannotOpen
    // Lines that could not be read (too long, impossible date or time, no record key).
    // The pass goes on around them; the indexes leave them where they are.
    DamagedLines damaged;
    // Stretches of lines out of date order (the first few) and how many lines they hold;
    // the day index keeps them apart from the ordered bulk.
    std::vector<DayIndex::OddLines> odd;
    std::int64_t oddLines = 0;
};

// The status text at the end of a structure pass: "Done.", and when lines could not be
// read how many and the first of them, and when lines are out of date order how many and
// the first of them; for a file without record lines or one that could not be read to its
// end, what happened.
QString StructureStatusText(const StructureResult &result);
// "12 line(s) are not in date order: Line 1937 (1.1.2000); …"
QString OddLinesText(const std::vector<DayIndex::OddLines> &odd, std::int64_t lines);

class StructureModel {
public:
    // The settings object ("Corvelle.ini") for the name overrides and the root's name;
    // may be null (no overrides). The model does not own it; the window replaces it after
    // a configuration restore.
    void setSettings(IniFile *settings) { m_settings = settings; }
    IniFile *settings() const { return m_settings; }

    // The structure pass over fileName. On success (or a pass that fails half-way) the
    // file becomes current; when it cannot be opened, the model and the current file stay
    // as they were. Status texts and window messages go to the observer; cancel is the
    // window's ClosingFlag. Shows no message box itself.
    StructureResult LoadStructure(const QString &fileName, PassObserver *observer = nullptr,
                                  const CancelFlag *cancel = nullptr);
    // The threads the structure pass reads a file on (0: the processor's cores, at most
    // four), each taking a part of at least minPartBytes; the model comes out the same
    // on any number.
    static constexpr std::int64_t DefaultMinPartBytes = std::int64_t(32) << 20;
    void setPassThreads(int threads, std::int64_t minPartBytes = DefaultMinPartBytes);

    // Add an entry unless one with the same numbers exists. Names that are empty get the
    // translated default; a name in the settings wins. AddNet writes the net's name back
    // into section Nets. The parent entry must exist (AddNet before AddDevice...). A known
    // device without a serial number takes the one given.
    void AddNet(int netNumber, const QString &name);
    void AddDevice(int netNumber, int deviceAddress, const QString &name, const QString &serial,
                   const QString &serialSuffix = QString());
    void AddVariable(int netNumber, int deviceAddress, int variableNumber, const QString &name);

    // Table index of an entry, or -1.
    int FindNet(int netNumber) const;
    int FindDevice(int netNumber, int deviceAddress) const;
    int FindVariable(int netNumber, int deviceAddress, int variableNumber) const;
    int FindVariable(const RecordKey &key) const;

    void clear();   // empty tables, empty root name; the current file stays

    int NetCount() const { return static_cast<int>(NetTable.size()); }
    int DeviceCount() const { return static_cast<int>(DeviceTable.size()); }
    int VariableCount() const { return static_cast<int>(VariableTable.size()); }

    std::vector<TSit> NetTable;
    std::vector<TPristroj> DeviceTable;
    std::vector<TVelicina> VariableTable;
    QString RootName;   // the tree root's text: key "1" of section Projects, default "Project"

    // The file last loaded (or tried with a successful open).
    const QString &CurrentDataFile() const { return m_currentFile; }
    void setCurrentDataFile(const QString &fileName) { m_currentFile = fileName; }

    // The day index of the current file (the record passes use and rebuild it).
    DayIndex &dayIndex() { return m_index; }
    const DayIndex &dayIndex() const { return m_index; }
    // Where each device's lines are in the current file (built with the day index).
    LineIndex &lineIndex() { return m_lines; }
    const LineIndex &lineIndex() const { return m_lines; }

private:
    // Adds the variable of a record key with the names of the first line the pass met of
    // it (and its net and device when new); returns its table index.
    int addFirstLine(const RecordKey &key, LineKind kind, std::string_view netName, std::string_view deviceName,
                     std::string_view serial, std::string_view variableName, std::string_view unit);

    IniFile *m_settings = nullptr;
    int m_passThreads = 0;
    std::int64_t m_minPartBytes = DefaultMinPartBytes;
    QString m_currentFile;
    DayIndex m_index;
    LineIndex m_lines;
    std::unordered_map<std::uint32_t, int> m_netMap;
    std::unordered_map<std::uint32_t, int> m_deviceMap;
    std::unordered_map<std::uint32_t, int> m_variableMap;
};

} // namespace viewer_core
