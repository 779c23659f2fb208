// The definition file's index and the look-ups of the bus object in it.
#include "mbus/definitions.h"

#include "common/ini_file.h"
#include "mbus/bus.h"

#include <QSet>
#include <algorithm>
#include <cmath>

using namespace MBusDecode;

namespace {

constexpr std::uint8_t ExtensionBit = 0x80;
// First bytes whose VIFE picks a row of another table: the table's own code is the
// first VIFE, combinable VIFEs only come after it.
constexpr std::uint8_t FirstExtensionTable = 0xFB;
constexpr std::uint8_t SecondExtensionTable = 0xFD;
// As a VIF: the record is the manufacturer's own; as a VIFE: the VIFEs after it are.
constexpr std::uint8_t ManufacturerSpecific = 0x7F;
// Combinable VIFEs: 0x70-0x77 multiply by 10^(n-6), 0x7D by 1000.
constexpr std::uint8_t FirstDecadeCorrection = 0x70;
constexpr std::uint8_t LastDecadeCorrection = 0x77;
constexpr std::uint8_t ThousandCorrection = 0x7D;
constexpr int DecadeCorrectionBase = 0x76;

bool IsExtensionTable(std::uint8_t vif)
{
    return vif == FirstExtensionTable || vif == SecondExtensionTable;
}

// Index of the first VIFE that may be a combinable one; the chain's length when none can.
int FirstCombinable(const std::uint8_t *chain, int count)
{
    if (count == 0 || (chain[0] & ~ExtensionBit) == ManufacturerSpecific)
        return count;
    return IsExtensionTable(chain[0]) ? 2 : 1;
}

double CorrectionOf(std::uint8_t vife)
{
    const std::uint8_t code = vife & ~ExtensionBit;
    if (code >= FirstDecadeCorrection && code <= LastDecadeCorrection)
        return std::pow(10.0, code - DecadeCorrectionBase);
    if (code == ThousandCorrection)
        return 1000.0;
    return 1.0;
}

} // namespace

double MBusDecode::ParseCoefficient(const QString &text, double fallback)
{
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

bool MBusDecode::VifTextBytes(const QString &text, QByteArray &bytes)
{
    const auto isHex = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
    };
    bytes.clear();
    if (text.isEmpty() || text.size() % 2 != 0 || !std::all_of(text.begin(), text.end(), isHex))
        return false;
    bytes = QByteArray::fromHex(text.toLatin1());
    return true;
}

namespace {

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

} // namespace

void MBusDecode::AppendHexBytes(QString &text, const std::uint8_t *bytes, int count)
{
    // At most 12 bytes per chain; longer input is appended in parts.
    char16_t digits[32];
    while (count > 0) {
        const int part = std::min(count, 16);
        for (int i = 0; i < part; ++i) {
            digits[2 * i] = HexDigits[bytes[i] >> 4];
            digits[2 * i + 1] = HexDigits[bytes[i] & 0x0F];
        }
        text.append(reinterpret_cast<const QChar *>(digits), 2 * part);
        bytes += part;
        count -= part;
    }
}

const QString &MBusDecode::HexByteText(std::uint8_t byte)
{
    // The texts point into the digit table and are never freed: copying one costs nothing.
    // Each ends in a zero, as Qt's own texts do, for code that looks past the end.
    struct Table {
        char16_t digits[3 * 256] = {};
        QString texts[256];
        Table()
        {
            for (int b = 0; b < 256; ++b) {
                digits[3 * b] = HexDigits[b >> 4];
                digits[3 * b + 1] = HexDigits[b & 0x0F];
                texts[b] = QString::fromRawData(reinterpret_cast<const QChar *>(digits + 3 * b), 2);
            }
        }
    };
    static const Table table;
    return table.texts[byte];
}

DefinitionIndex::DefinitionIndex()
{
    std::fill(std::begin(m_singleRows), std::end(m_singleRows), -1);
}

std::size_t DefinitionIndex::ChainHash::operator()(const ChainKey &key) const
{
    std::uint64_t h = key.low * 0x9E3779B97F4A7C15ull;
    h ^= (key.high + static_cast<std::uint64_t>(key.length)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

DefinitionIndex::ChainKey DefinitionIndex::KeyOf(const std::uint8_t *chain, int count)
{
    ChainKey key;
    key.length = count;
    for (int i = 0; i < count && i < 8; ++i)
        key.low |= std::uint64_t(chain[i]) << (8 * i);
    for (int i = 8; i < count; ++i)
        key.high |= std::uint64_t(chain[i]) << (8 * (i - 8));
    return key;
}

DefinitionIndex::DefinitionIndex(const IniFile &file) : DefinitionIndex()
{
    using namespace Definitions;
    // Every key of the four VIF sections, in file order; the file's own reads give each
    // the value of its first occurrence, whatever the case of section and key.
    QSet<QString> seen;
    for (const QString &section : {VifNames, VifUnits, VifCoefficients, VifDecimals}) {
        for (const QString &key : file.ReadSection(section)) {
            const QString upper = key.trimmed().toUpper();
            QByteArray chain;
            // Longer keys than any chain can never match.
            if (seen.contains(upper) || !VifTextBytes(upper, chain) || chain.size() > MaxKeyBytes)
                continue;
            seen.insert(upper);
            VifRow row;
            row.key = upper;
            row.name = file.ReadString(VifNames, key, QString());
            row.unit = file.ReadString(VifUnits, key, DefaultUnit);
            row.coefficient = ParseCoefficient(file.ReadString(VifCoefficients, key, QString()));
            row.decimals = std::clamp(file.ReadInteger(VifDecimals, key, DefaultDecimals), 0, MaxDecimals);
            const int index = static_cast<int>(m_rows.size());
            m_rows.push_back(row);
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(chain.constData());
            if (chain.size() == 1)
                m_singleRows[bytes[0]] = index;
            else
                m_chainRows.emplace(KeyOf(bytes, static_cast<int>(chain.size())), index);
        }
    }
    for (int medium = 0; medium < 256; ++medium)
        m_meterTypes[medium] = file.ReadString(MeterTypes, QString::asprintf("%02X", medium), QString());
    QSet<QString> codes;
    for (const QString &key : file.ReadSection(Manufacturers)) {
        const QString code = key.trimmed().toUpper();
        if (codes.contains(code))
            continue;
        codes.insert(code);
        const QString name = file.ReadString(Manufacturers, key, QString());
        const qsizetype comma = name.indexOf(QLatin1Char(','));
        m_manufacturers.emplace_back(code, comma >= 0 ? name.left(comma) : name);
    }
    std::sort(m_manufacturers.begin(), m_manufacturers.end());

    for (const bool dateTime : {false, true}) {
        const std::uint8_t vif = dateTime ? 0x6D : 0x6C;
        const int index = m_singleRows[vif];
        QString name = index >= 0 ? m_rows[static_cast<std::size_t>(index)].name : QString();
        if (name.startsWith(QLatin1Char('*')))
            name.remove(0, 1);
        name = name.trimmed();
        if (!name.isEmpty())
            m_dateSuffixes[dateTime ? 1 : 0] = QStringLiteral(" (") + name + QLatin1Char(')');
    }
}

const VifRow *DefinitionIndex::row(const std::uint8_t *chain, int count) const
{
    int index = -1;
    if (count == 1) {
        index = m_singleRows[chain[0]];
    } else if (count <= MaxKeyBytes) {
        const auto it = m_chainRows.find(KeyOf(chain, count));
        if (it != m_chainRows.end())
            index = it->second;
    }
    return index >= 0 ? &m_rows[static_cast<std::size_t>(index)] : nullptr;
}

VifLookup DefinitionIndex::FindVif(const std::uint8_t *chain, int count) const
{
    VifLookup found;
    if (count <= 0 || m_rows.empty())
        return found;
    // A leading part ends in a byte whose extension bit only says that more follow: the
    // part is also tried without it (FDC8 as FD48, EC as 6C), right after itself.
    std::uint8_t part[MaxKeyBytes];
    for (int length = std::min(count, MaxKeyBytes); length >= 1 && found.row == nullptr; --length) {
        found.row = row(chain, length);
        found.coveredBytes = length;
        const std::uint8_t last = chain[length - 1];
        if (found.row != nullptr || (last & ExtensionBit) == 0 || (length == 1 && IsExtensionTable(last)))
            continue;
        std::copy(chain, chain + length, part);
        part[length - 1] = last & ~ExtensionBit;
        found.row = row(part, length);
    }
    if (found.row == nullptr) {
        found.coveredBytes = 0;
        return found;
    }
    for (int i = std::max(found.coveredBytes, FirstCombinable(chain, count)); i < count; ++i) {
        if ((chain[i] & ~ExtensionBit) == ManufacturerSpecific)
            break;
        found.correction *= CorrectionOf(chain[i]);
    }
    return found;
}

VifLookup DefinitionIndex::FindVif(const QString &vifText) const
{
    QByteArray chain;
    if (!VifTextBytes(vifText, chain))
        return VifLookup();
    return FindVif(reinterpret_cast<const std::uint8_t *>(chain.constData()), static_cast<int>(chain.size()));
}

QString DefinitionIndex::Manufacturer(const QString &code) const
{
    const auto find = [this](const QString &key) -> const QString * {
        const auto it = std::lower_bound(m_manufacturers.begin(), m_manufacturers.end(), key,
                                         [](const auto &row, const QString &k) { return row.first < k; });
        return it != m_manufacturers.end() && it->first == key ? &it->second : nullptr;
    };
    if (const QString *name = find(code))
        return *name;
    if (const QString upper = code.toUpper(); upper != code) {
        if (const QString *name = find(upper))
            return *name;
    }
    // Without a row the code itself, cut like a row's text.
    const qsizetype comma = code.indexOf(QLatin1Char(','));
    return comma >= 0 ? code.left(comma) : code;
}

const DefinitionIndex &TMBUS::IndexedDefinitions()
{
    if (DefinitionFile != m_indexedFile || !m_definitionIndex)
        IndexDefinitions();
    return *m_definitionIndex;
}

void TMBUS::IndexDefinitions()
{
    m_indexedFile = DefinitionFile;
    m_definitionIndex = DefinitionFile != nullptr ? std::make_shared<const DefinitionIndex>(*DefinitionFile)
                                                  : std::make_shared<const DefinitionIndex>();
}

void TMBUS::ApplyVifRow(const VifLookup &found)
{
    if (found.row != nullptr) {
        Name = found.row->name;
        Unit = found.row->unit;
        Coefficient = found.row->coefficient * found.correction;
        Decimals = found.row->decimals;
    } else {
        Name.clear();
        Unit = Definitions::DefaultUnit;
        Coefficient = Definitions::DefaultCoefficient;
        Decimals = Definitions::DefaultDecimals;
    }
}

bool TMBUS::LookupVif(const QString &vifText)
{
    ApplyVifRow(IndexedDefinitions().FindVif(vifText));
    return !Name.isEmpty();
}

QString TMBUS::LookupMeterType(std::uint8_t medium)
{
    return IndexedDefinitions().MeterType(medium);
}

QString TMBUS::LookupManufacturer(const QString &code)
{
    return IndexedDefinitions().Manufacturer(code);
}
