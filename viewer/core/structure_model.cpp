#include "viewer/core/structure_model.h"

#include "common/ini_file.h"
#include "common/lang.h"

#include <cstring>
#include <string>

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

// A record key as the file writes it (8 or 9 digits), compared as integers: the first
// eight bytes in one load and the ninth apart.
struct KeyBytes {
    std::uint64_t head = 0;
    std::size_t size = 0;
    char ninth = 0;

    static std::uint64_t load(const char *p)
    {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static KeyBytes of(std::string_view key)
    {
        KeyBytes k;
        k.size = key.size();
        if (k.size >= 8)
            k.head = load(key.data());
        if (k.size >= 9)
            k.ninth = key[8];
        return k;
    }
    bool matches(std::string_view key) const
    {
        return key.size() == size && size >= 8 && size <= 9 && load(key.data()) == head
               && (size == 8 || key[8] == ninth);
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
    if (FindDevice(netNumber, deviceAddress) >= 0)
        return;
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

StructureResult StructureModel::LoadStructure(const QString &fileName, PassObserver *observer,
                                              const CancelFlag *cancel)
{
    StructureResult result;
    LineReader reader;
    // A file that cannot be opened leaves the model and the current file as they were, so
    // later clicks and exports never use one file under the names of another.
    if (!OpenDataFile(fileName, reader, observer)) {
        result.outcome = StructureResult::CannotOpen;
        result.openError = reader.openError();
        result.message = CannotOpenText(fileName, result.openError);
        return result;
    }
    m_currentFile = fileName;
    clear();
    // The root's default name follows the language, like every other text of the window.
    const QString root = Translate("Project");
    RootName = m_settings ? m_settings->ReadString("Projects", "1", root) : root;
    m_index.startBuild(reader.stamp());
    m_lines.startBuild(reader.stamp());

    std::string_view line;
    std::int64_t offset = 0;
    std::int64_t endOffset = -1;
    std::int64_t lineNumber = 0;
    RecordLine fields;
    RecordKey key;
    int lastIndex = -1;
    std::vector<KeyBytes> keyTexts;   // of each VariableTable entry, as the file writes it
    std::vector<std::uint32_t> deviceKeys;   // packed device key of each VariableTable entry
    LineShape shape;
    const QString serialLabel = TranslateSpaced("s/n");
    for (;;) {
        if (cancel && cancel->isSet()) {
            m_index.abandon();
            m_lines.abandon();
            result.outcome = StructureResult::Cancelled;
            result.lines = lineNumber;
            return result;
        }
        if (!reader.next(line, offset, shape))
            break;
        // Everything after the first empty line is not part of the records. A last line
        // without its LF is still being written (the station rewrites the view file after
        // every run): it may end inside its key or date, so it is left out until it is whole.
        if (line.empty() || !reader.lineEnded()) {
            endOffset = offset;
            break;
        }
        ++lineNumber;
        // Every run writes its variables in the same order, so the entry after the last
        // line's is nearly always the right one: its key text equals the line's, and the
        // line needs neither a key parse nor a hash lookup.
        const std::string_view keyText = KeyTextOf(line, shape);
        int variableIndex = -1;
        if (!keyTexts.empty()) {
            // (No division: it would cost more than the whole comparison.)
            std::size_t guess = static_cast<std::size_t>(lastIndex) + 1;
            if (guess >= keyTexts.size())
                guess = 0;
            if (keyTexts[guess].matches(keyText))
                variableIndex = static_cast<int>(guess);
        }
        if (variableIndex < 0) {
            if (!ParseRecordKey(keyText, key)) {
                m_index.abandon();
                m_lines.abandon();
                result.outcome = StructureResult::Damaged;
                result.damagedLine = lineNumber;
                result.lines = lineNumber - 1;
                result.message = LineFailureText(Translate("Damaged file"), lineNumber,
                                                 Translate("The record key is not valid"));
                return result;
            }
            variableIndex = FindVariable(key);
        }
        if (variableIndex < 0) {
            SplitRecordLine(line, fields);
            QString netName, deviceName, serial, suffix, variableName;
            switch (fields.kind) {
            case LineKind::Tabs9:
                netName = LineText(fields.netName);
                deviceName = LineText(fields.deviceName);
                serial = LineText(fields.serial);
                suffix = serialLabel + serial;
                variableName = nameWithUnit(fields.variableName, fields.unit);
                break;
            case LineKind::Tabs5:
                suffix = serialLabel + LineText(fields.serial);
                variableName = nameWithUnit(fields.variableName, fields.unit);
                break;
            case LineKind::Tabs4:
                variableName = nameWithUnit(fields.variableName, fields.unit);
                break;
            case LineKind::TabsOther:
                break;
            }
            AddNet(key.net, netName);
            AddDevice(key.net, key.device, deviceName, serial, suffix);
            AddVariable(key.net, key.device, key.variable, variableName);
            variableIndex = FindVariable(key);
            Q_ASSERT(variableIndex == static_cast<int>(keyTexts.size()));
            keyTexts.push_back(KeyBytes::of(keyText));
            deviceKeys.push_back(key.packedDevice());
        }
        ++VariableTable[static_cast<std::size_t>(variableIndex)].Rows;
        lastIndex = variableIndex;
        m_index.noteLine(offset, lineNumber, DateTextOf(line, shape));
        m_lines.noteLine(offset, lineNumber, deviceKeys[static_cast<std::size_t>(variableIndex)]);
        if (lineNumber % 1000 == 0 && observer) {
            observer->statusText(progressText(NetCount(), DeviceCount(), VariableCount(), lineNumber));
            observer->processEvents();
        }
    }
    result.lines = lineNumber;
    if (reader.failed()) {
        m_index.abandon();
        m_lines.abandon();
        result.outcome = StructureResult::Damaged;
        result.damagedLine = lineNumber + 1;
        result.message = LineFailureText(Translate("Damaged file"), lineNumber + 1, ReadFailureCause(reader));
        return result;
    }
    const std::int64_t readEnd = endOffset >= 0 ? endOffset : reader.position();
    const FileStamp stampAtEnd = reader.stamp();
    m_index.finishBuild(readEnd, lineNumber, stampAtEnd);
    m_lines.finishBuild(readEnd, stampAtEnd);
    if (lineNumber == 0) {
        result.outcome = StructureResult::NoData;
        result.message = Translate("The file contains no data");
    }
    if (observer)
        observer->statusText(Translate("Done."));
    return result;
}
