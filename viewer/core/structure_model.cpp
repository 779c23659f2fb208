#include "viewer/core/structure_model.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "common/line_parts.h"
#include "viewer/core/record_walk.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>
#include <climits>
#include <cstring>
#include <string>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

std::uint32_t packNet(int net)
{
    return static_cast<std::uint32_t>(net);
}

std::uint32_t packDevice(int net, int device)
{
    return static_cast<std::uint32_t>(net) * 1000u + static_cast<std::uint32_t>(device);
}

// The progress text has four numbers; a translation with any other count of "%i" falls
// back to the English pattern, so a language file cannot garble it.
QString progressText(std::int64_t nets, std::int64_t devices, std::int64_t variables,
                     std::int64_t lines)
{
    static const QString source =
        QStringLiteral("Opening %i Net(s), %i Device(s), %i Value(s), %i Record(s)");
    QString pattern = Translate("Opening %i Net(s), %i Device(s), %i Value(s), %i Record(s)");
    const qsizetype percents = pattern.count(QLatin1Char('%'));
    if (pattern.count(QStringLiteral("%i")) != 4 || percents != 4)
        pattern = source;
    const std::int64_t values[4] = {nets, devices, variables, lines};
    QString out;
    int k = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size()
            && pattern[i + 1] == QLatin1Char('i') && k < 4) {
            out += QString::number(values[k++]);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// What the pass keeps of each variable while it reads: its record key as the file writes
// it (8 or 9 digits, compared as integers: the first eight bytes in one load and the ninth
// apart), its device for the line index, and its line count, side by side, so the line in
// hand touches one small entry.
struct VariableSlot {
    std::uint64_t head = 0;
    std::uint32_t device = 0;
    std::uint8_t size = 0;
    char ninth = 0;
    std::int64_t rows = 0;

    static std::uint64_t load(const char *p)
    {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // key: a record key (ParseRecordKey accepted it).
    static VariableSlot of(std::string_view key, std::uint32_t device)
    {
        VariableSlot slot;
        slot.size = static_cast<std::uint8_t>(key.size());
        slot.head = load(key.data());
        slot.ninth = key.size() > 8 ? key[8] : 0;
        slot.device = device;
        return slot;
    }
    bool matches(std::string_view key) const
    {
        return key.size() == size && load(key.data()) == head && (size == 8 || key[8] == ninth);
    }
};

QString nameWithUnit(std::string_view name, std::string_view unit)
{
    return LineText(name) + QLatin1Char('[') + LineText(unit) + QLatin1Char(']');
}

} // namespace

void StructureModel::clear()
{
    NetTable.clear();
    DeviceTable.clear();
    VariableTable.clear();
    RootName.clear();
    m_netMap.clear();
    m_deviceMap.clear();
    m_variableMap.clear();
}

int StructureModel::FindNet(int netNumber) const
{
    const auto it = m_netMap.find(packNet(netNumber));
    return it == m_netMap.end() ? -1 : it->second;
}

int StructureModel::FindDevice(int netNumber, int deviceAddress) const
{
    const auto it = m_deviceMap.find(packDevice(netNumber, deviceAddress));
    return it == m_deviceMap.end() ? -1 : it->second;
}

int StructureModel::FindVariable(int netNumber, int deviceAddress, int variableNumber) const
{
    return FindVariable(RecordKey{netNumber, deviceAddress, variableNumber});
}

int StructureModel::FindVariable(const RecordKey &key) const
{
    const auto it = m_variableMap.find(key.packed());
    return it == m_variableMap.end() ? -1 : it->second;
}

void StructureModel::AddNet(int netNumber, const QString &name)
{
    if (FindNet(netNumber) >= 0)
        return;
    QString shown = name.isEmpty() ? TranslateFormat("Net address %i", netNumber) : name;
    const QString key = NetKey(netNumber);
    if (m_settings) {
        shown = m_settings->ReadString("Nets", key, shown);
        m_settings->WriteString("Nets", key, shown);
    }
    TSit net;
    net.NetNumber = netNumber;
    net.Name = shown;
    m_netMap.emplace(packNet(netNumber), NetCount());
    NetTable.push_back(std::move(net));
}

void StructureModel::AddDevice(int netNumber, int deviceAddress, const QString &name,
                               const QString &serial, const QString &serialSuffix)
{
    if (const int known = FindDevice(netNumber, deviceAddress); known >= 0) {
        // The device's first line may carry no serial number (an older layout, a reading
        // written without it); report 4 and the net view show the first one the file gives.
        QString &knownSerial = DeviceTable[static_cast<std::size_t>(known)].Serial;
        if (knownSerial.isEmpty())
            knownSerial = serial;
        return;
    }
    const int netIndex = FindNet(netNumber);
    Q_ASSERT(netIndex >= 0);
    if (netIndex < 0)
        return;
    QString shown = name.isEmpty() ? TranslateFormat("Device address %i", deviceAddress) + serialSuffix
                                   : name;
    if (m_settings)
        shown = m_settings->ReadString("Devices", DeviceKey(netNumber, deviceAddress), shown);
    TPristroj device;
    device.NetNumber = netNumber;
    device.DeviceAddress = deviceAddress;
    device.Name = shown;
    device.Serial = serial;
    device.NetIndex = netIndex;
    const int index = DeviceCount();
    m_deviceMap.emplace(packDevice(netNumber, deviceAddress), index);
    DeviceTable.push_back(std::move(device));
    NetTable[static_cast<std::size_t>(netIndex)].Devices.push_back(index);
}

void StructureModel::AddVariable(int netNumber, int deviceAddress, int variableNumber,
                                 const QString &name)
{
    const RecordKey key{netNumber, deviceAddress, variableNumber};
    if (FindVariable(key) >= 0)
        return;
    const int deviceIndex = FindDevice(netNumber, deviceAddress);
    Q_ASSERT(deviceIndex >= 0);
    if (deviceIndex < 0)
        return;
    QString shown = name.isEmpty() ? TranslateFormat("Variable no.%i", variableNumber) : name;
    if (m_settings)
        shown = m_settings->ReadString("Variables", VariableKey(key), shown);
    TVelicina variable;
    variable.NetNumber = netNumber;
    variable.DeviceAddress = deviceAddress;
    variable.VariableNumber = variableNumber;
    variable.Name = shown;
    variable.DeviceIndex = deviceIndex;
    const int index = VariableCount();
    m_variableMap.emplace(key.packed(), index);
    VariableTable.push_back(std::move(variable));
    DeviceTable[static_cast<std::size_t>(deviceIndex)].Variables.push_back(index);
}

namespace {

// The first line a part met of one of its variables: the key and the fields its names come
// from (copied: the line's bytes go when the walk goes on).
struct FirstLine {
    RecordKey key;
    LineKind kind = LineKind::TabsOther;
    std::string netName, deviceName, serial, variableName, unit;
};

// What the structure pass makes of one part of the file, with the part's own line numbers.
struct PartResult {
    RecordWalk::End end = RecordWalk::End::Done;
    std::vector<VariableSlot> seen;      // the part's variables in the order it met them
    std::vector<FirstLine> firstLines;    // one per slot
    // Lines too long to take names from, of variables the part had not met before them,
    // counted per variable (RecordKey::packed).
    std::unordered_map<std::uint32_t, std::int64_t> longLines;
    IndexNotes notes;
    LineIndex lineIndex;
    DamagedLines damaged;
    std::int64_t lines = 0;               // the part's lines, empty and damaged ones included
    std::int64_t endOffset = 0;           // where its records ended (when Done)
    // How far it is, for the progress text while parts run on other threads.
    std::atomic<std::int64_t> linesSeen{0};
    std::atomic<int> nets{0}, devices{0}, variables{0};
};

// The structure pass's work on one line of a part: the line's variable (nearly always the
// entry after the last line's), its count, and the device for the line index.
class StructureVisitor {
public:
    StructureVisitor(PartResult &part, PassObserver *observer) : m_part(part), m_observer(observer) {}

    __attribute__((always_inline)) LineUse line(WalkLine &line)
    {
        // Every run writes its variables in the same order, so the entry after the last
        // line's is nearly always the right one: its key text equals the line's, and the
        // line needs neither a key parse nor a hash lookup.
        int variable = -1;
        if (m_slotCount) {
            // (No division, not even the vector's size: it would cost more than the whole
            // comparison.)
            std::size_t guess = static_cast<std::size_t>(m_last) + 1;
            if (guess >= m_slotCount)
                guess = 0;
            if (m_slotData[guess].matches(line.key))
                variable = static_cast<int>(guess);
        }
        if (variable < 0)
            variable = lookUp(line.key, line.text, line.damage);
        if (variable >= 0) {
            VariableSlot &slot = m_slotData[static_cast<std::size_t>(variable)];
            ++slot.rows;
            line.device = slot.device;
            m_last = variable;
        } else if (variable == kBadKey) {
            // A line whose key cannot be read costs only itself, like a bad date.
            if (line.damage != LineDamage::TooLong)
                line.damage = LineDamage::BadKey;
            line.device = WalkLine::NoDevice;
        } else {
            line.device = m_longLineDevice;
        }
        if (--m_untilProgress == 0) {
            m_untilProgress = kProgressStep;
            showProgress(line.number);
        }
        return LineUse::Own;
    }

private:
    static constexpr int kBadKey = -2;
    static constexpr int kProgressStep = 1000;

    // A line whose key is not the guessed one: a known variable, a new one, a line too
    // long to take names from (-1), or a key that is no record key (kBadKey).
    // (The line's fields go by value: a line whose address escapes the walk's loop would
    // be written to memory field by field for every line.)
    __attribute__((noinline)) int lookUp(std::string_view keyText, std::string_view text, LineDamage damage)
    {
        RecordKey key;
        if (!ParseRecordKey(keyText, key))
            return kBadKey;
        const auto known = m_variables.find(key.packed());
        if (known != m_variables.end())
            return known->second;
        if (damage == LineDamage::TooLong) {
            // Its fields cannot be trusted: no names from it, only its place in the file.
            m_longLineDevice = key.packedDevice();
            ++m_part.longLines[key.packed()];
            return -1;
        }
        RecordLine fields;
        SplitRecordLine(text, fields);
        FirstLine first;
        first.key = key;
        first.kind = fields.kind;
        first.netName = fields.netName;
        first.deviceName = fields.deviceName;
        first.serial = fields.serial;
        first.variableName = fields.variableName;
        first.unit = fields.unit;
        const int variable = static_cast<int>(m_part.seen.size());
        m_part.firstLines.push_back(std::move(first));
        m_part.seen.push_back(VariableSlot::of(keyText, key.packedDevice()));
        m_slotData = m_part.seen.data();
        m_slotCount = m_part.seen.size();
        m_variables.emplace(key.packed(), variable);
        m_nets.insert(static_cast<std::uint32_t>(key.net));
        m_devices.insert(key.packedDevice());
        return variable;
    }

    __attribute__((noinline)) void showProgress(std::int64_t lines)
    {
        const int nets = static_cast<int>(m_nets.size());
        const int devices = static_cast<int>(m_devices.size());
        const int variables = static_cast<int>(m_slotCount);
        m_part.linesSeen.store(lines, std::memory_order_relaxed);
        m_part.nets.store(nets, std::memory_order_relaxed);
        m_part.devices.store(devices, std::memory_order_relaxed);
        m_part.variables.store(variables, std::memory_order_relaxed);
        if (!m_observer)
            return;
        m_observer->statusText(progressText(nets, devices, variables, lines));
        m_observer->processEvents();
    }

    PartResult &m_part;
    PassObserver *m_observer;
    VariableSlot *m_slotData = nullptr;
    std::size_t m_slotCount = 0;
    int m_last = -1;
    int m_untilProgress = kProgressStep;
    std::uint32_t m_longLineDevice = WalkLine::NoDevice;
    std::unordered_map<std::uint32_t, int> m_variables;   // RecordKey::packed -> slot
    std::unordered_set<std::uint32_t> m_nets;
    std::unordered_set<std::uint32_t> m_devices;
};

} // namespace

void StructureModel::setPassThreads(int threads, std::int64_t minPartBytes)
{
    m_passThreads = threads;
    m_minPartBytes = std::max<std::int64_t>(minPartBytes, 1);
}

int StructureModel::addFirstLine(const RecordKey &key, LineKind kind, std::string_view netName,
                                 std::string_view deviceName, std::string_view serialText,
                                 std::string_view variableName, std::string_view unit)
{
    QString net, device, serial, suffix, variable;
    switch (kind) {
    case LineKind::Tabs9:
        net = LineText(netName);
        device = LineText(deviceName);
        serial = LineText(serialText);
        suffix = TranslateSpaced("s/n") + serial;
        variable = nameWithUnit(variableName, unit);
        break;
    case LineKind::Tabs5:
        serial = LineText(serialText);
        suffix = TranslateSpaced("s/n") + serial;
        variable = nameWithUnit(variableName, unit);
        break;
    case LineKind::Tabs4:
        variable = nameWithUnit(variableName, unit);
        break;
    case LineKind::TabsOther:
        break;
    }
    AddNet(key.net, net);
    AddDevice(key.net, key.device, device, serial, suffix);
    AddVariable(key.net, key.device, key.variable, variable);
    return FindVariable(key);
}

StructureResult StructureModel::LoadStructure(const QString &fileName, PassObserver *observer,
                                              const CancelFlag *cancel)
{
    StructureResult result;
    RecordWalk walk(observer, cancel);
    // A file that cannot be opened leaves the model and the current file as they were, so
    // later clicks and exports never use one file under the names of another.
    if (!walk.open(fileName)) {
        result.outcome = StructureResult::CannotOpen;
        result.openError = walk.openError();
        result.message = CannotOpenText(fileName, result.openError);
        return result;
    }
    m_currentFile = fileName;
    clear();
    // The root's default name follows the language, like every other text of the window.
    const QString root = Translate("Project");
    RootName = m_settings ? m_settings->ReadString("Projects", "1", root) : root;
    const FileStamp stampAtStart = walk.stamp();

    // A large file is read in parts, each on a thread of its own, from line start to line
    // start; the parts are joined in file order, so the model, the indexes and the damaged
    // lines come out as one read of the whole file gives them.
    const int threads = m_passThreads > 0 ? m_passThreads : DefaultPartThreads();
    const std::int64_t first = walk.firstLineOffset();
    const std::int64_t bytes = std::max<std::int64_t>(walk.sizeAtOpen() - first, 0);
    const int wanted = static_cast<int>(std::clamp<std::int64_t>(bytes / m_minPartBytes, 1, threads));
    std::vector<std::int64_t> bounds = wanted > 1 ? LinePartBounds(walk.fileDescriptor(), first, walk.sizeAtOpen(), wanted)
                                                  : std::vector<std::int64_t>{first, walk.sizeAtOpen()};
    std::vector<std::unique_ptr<RecordWalk>> others;
    for (std::size_t k = 2; k < bounds.size(); ++k) {
        others.push_back(std::make_unique<RecordWalk>(nullptr, cancel));
        if (!others.back()->openSame(walk)) {
            others.clear();
            bounds = {first, walk.sizeAtOpen()};
            break;
        }
    }
    const std::size_t count = bounds.size() - 1;
    std::vector<std::unique_ptr<PartResult>> parts;
    for (std::size_t k = 0; k < count; ++k)
        parts.push_back(std::make_unique<PartResult>());
    // One part is the whole file, whose walk builds the indexes itself; of several, the
    // last reads on to the end of the file, as a whole read does.
    const bool whole = count == 1;
    const auto run = [&](std::size_t k) {
        RecordWalk &w = k == 0 ? walk : *others[k - 1];
        PartResult &part = *parts[k];
        if (whole) {
            w.buildIndexes(&m_index, &m_lines);
        } else {
            w.readRange({bounds[k], k + 1 == count ? INT64_MAX : bounds[k + 1], 1});
            w.noteIndexes(&part.notes, &part.lineIndex);
        }
        StructureVisitor visitor(part, count == 1 ? observer : nullptr);
        part.end = w.walk(visitor);
        w.dropIndexes();
        part.damaged = w.damaged();
        part.lines = w.lineNumber();
        part.endOffset = w.endOffset();
    };
    if (whole) {
        run(0);
    } else {
        std::function<void()> waiting;
        if (observer) {
            waiting = [&] {
                std::int64_t lines = 0;
                int nets = 0, devices = 0, variables = 0;
                for (const std::unique_ptr<PartResult> &part : parts) {
                    lines += part->linesSeen.load(std::memory_order_relaxed);
                    nets = std::max(nets, part->nets.load(std::memory_order_relaxed));
                    devices = std::max(devices, part->devices.load(std::memory_order_relaxed));
                    variables = std::max(variables, part->variables.load(std::memory_order_relaxed));
                }
                observer->statusText(progressText(nets, devices, variables, lines));
                observer->processEvents();
            };
        }
        RunParts(count, run, waiting);
    }

    // The parts joined in file order, up to the first that did not reach its end.
    IndexBuild build;
    if (!whole) {
        build.start(&m_index, nullptr, stampAtStart);
        m_lines.startJoin(stampAtStart);
    }
    std::vector<std::int64_t> rows;
    std::int64_t longKeyed = 0;
    std::int64_t linesBefore = 0;
    RecordWalk::End end = RecordWalk::End::Done;
    const RecordWalk *failed = &walk;
    for (std::size_t k = 0; k < count; ++k) {
        const std::unique_ptr<PartResult> &part = parts[k];
        // A line too long counts to its variable when an earlier part met it.
        for (const auto &[packed, lines] : part->longLines) {
            const int variable = FindVariable(RecordKey::fromPacked(packed));
            if (variable >= 0)
                rows[static_cast<std::size_t>(variable)] += lines;
            else
                longKeyed += lines;
        }
        for (std::size_t i = 0; i < part->firstLines.size(); ++i) {
            const FirstLine &line = part->firstLines[i];
            int variable = FindVariable(line.key);
            if (variable < 0) {
                variable = addFirstLine(line.key, line.kind, line.netName, line.deviceName, line.serial,
                                        line.variableName, line.unit);
                rows.resize(VariableTable.size(), 0);
            }
            if (variable >= 0)
                rows[static_cast<std::size_t>(variable)] += part->seen[i].rows;
        }
        result.damaged.append(part->damaged, linesBefore);
        if (!whole) {
            build.replay(part->notes, linesBefore);
            m_lines.joinPart(part->lineIndex, linesBefore);
            part->lineIndex.clear();
        }
        linesBefore += part->lines;
        end = part->end;
        if (end == RecordWalk::End::Cancelled)
            break;
        if (end == RecordWalk::End::Unreadable) {
            result.damagedLine = linesBefore + 1;
            failed = k == 0 ? &walk : others[k - 1].get();
            break;
        }
    }
    result.records = longKeyed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        VariableTable[i].Rows = rows[i];
        result.records += rows[i];
    }
    result.lines = linesBefore;
    switch (end) {
    case RecordWalk::End::Done:
    case RecordWalk::End::CannotOpen:
    case RecordWalk::End::Stopped:
        if (!whole) {
            const FileStamp stampAtEnd = walk.stamp();
            build.finish(parts.back()->endOffset, linesBefore, stampAtEnd);
            m_lines.finishJoin(stampAtEnd);
        }
        break;
    case RecordWalk::End::Cancelled:
        if (!whole)
            m_lines.abandon();
        result.outcome = StructureResult::Cancelled;
        return result;
    case RecordWalk::End::Unreadable:
        if (!whole)
            m_lines.abandon();
        // The file was cut or could not be read under the pass: said in the status bar
        // too, where the last progress text would otherwise stay.
        result.outcome = StructureResult::Damaged;
        result.message = LineFailureText(Translate("Damaged file"), result.damagedLine, failed->unreadableCause());
        if (observer)
            observer->statusText(StructureStatusText(result));
        return result;
    }
    result.odd = m_index.oddLines();
    result.oddLines = m_index.oddLineCount();
    if (result.records == 0) {
        result.outcome = StructureResult::NoData;
        // A file of lines none of which is a record line (a file picked by mistake) says
        // so, apart from a file without any line.
        result.message = result.damaged.empty()
                             ? Translate("The file contains no data")
                             : TranslateFormat("%s holds no record lines", fileName) + QStringLiteral(" (")
                                   + TranslateFormat("%i line(s) could not be read",
                                                     static_cast<int>(std::min<std::int64_t>(result.damaged.count(), INT_MAX)))
                                   + QLatin1Char(')');
    }
    if (observer)
        observer->statusText(StructureStatusText(result));
    return result;
}

QString StructureStatusText(const StructureResult &result)
{
    switch (result.outcome) {
    case StructureResult::Damaged:
        return QString(result.message).replace(QLatin1Char('\n'), QStringLiteral("  "));
    case StructureResult::NoData:
        if (!result.damaged.empty())
            return result.message;
        break;
    case StructureResult::Loaded:
    case StructureResult::CannotOpen:
    case StructureResult::Cancelled:
        break;
    }
    QString text = Translate("Done.");
    if (!result.damaged.empty())
        text += QStringLiteral("  ") + result.damaged.summary(1);
    if (result.oddLines > 0)
        text += QStringLiteral("  ") + OddLinesText(result.odd, result.oddLines);
    return text;
}

QString OddLinesText(const std::vector<DayIndex::OddLines> &odd, std::int64_t lines)
{
    QString text = TranslateFormat("%i line(s) are not in date order",
                                   static_cast<int>(std::min<std::int64_t>(lines, INT_MAX)));
    if (odd.empty())
        return text;
    const DayIndex::OddLines &first = odd.front();
    text += QStringLiteral(": ")
            + TranslateFormat("Line %i", static_cast<int>(std::min<std::int64_t>(first.lineNumber, INT_MAX)))
            + QStringLiteral(" (") + DateOfDayNumber(first.day).toString(QStringLiteral("d.M.yyyy"))
            + QLatin1Char(')');
    if (odd.size() > 1 || first.lines < lines)
        text += QStringLiteral("; \u2026");
    return text;
}

} // namespace viewer_core
