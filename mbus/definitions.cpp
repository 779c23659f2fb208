// The definition file's index.
#include "mbus/definitions.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "mbus/texts.h"
#include "mbus/value_information.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "mbus/names.h"

namespace mbus {

using namespace MBusDecode;

namespace {

constexpr std::uint8_t ExtensionBit = 0x80;
// Combinable VIFEs: 0x70-0x77 multiply by 10^(n-6), 0x7D by 1000.
constexpr std::uint8_t FirstDecadeCorrection = 0x70;
constexpr std::uint8_t LastDecadeCorrection = 0x77;
constexpr std::uint8_t ThousandCorrection = 0x7D;
constexpr int DecadeCorrectionBase = 0x76;
// How many keys of rows without a sound coefficient the operator is shown by name.
constexpr int ShownUnsoundKeys = 8;

// A lone extension-table VIF must keep its extension bit: that bit is part of its code, not a sign
// that a further part of the key follows.
bool IsExtensionTable(std::uint8_t vif)
{
    return vif == VifCode::FirstExtensionTable || vif == VifCode::SecondExtensionTable;
}

// Reads a VIFE without its extension bit, so 0xF3 and 0x73 scale alike. 0x73 gives 10^(0x73-0x76)
// = 10^-3, 0x70 gives 10^-6 and 0x77 gives 10; every other code gives 1, so the caller's product
// is left as it is.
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

// The text is trimmed and a comma becomes a dot, so "0,001" reads as 0.001. The negated range test
// also refuses NaN, because a comparison with NaN is false. It refuses 0 and any infinity as well,
// since they fall outside the bounds; "1e20" is refused for the same reason.
std::optional<double> MBusDecode::ParseCoefficient(const QString &text)
{
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    const double magnitude = std::fabs(value);
    if (!ok || !(magnitude >= Definitions::SmallestCoefficient && magnitude <= Definitions::LargestCoefficient))
        return std::nullopt;
    return value;
}

// Each character is checked first because QByteArray::fromHex would skip non-hex characters
// without a word. An odd length such as "FB0" is refused, and so is empty text. On failure `bytes`
// has already been cleared and stays empty.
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

QString MBusDecode::HexText(const std::uint8_t *bytes, int count)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), count).toHex().toUpper());
}

// All 256 one-byte slots start as "no row". The file constructor delegates here, so a refused file
// also looks up nothing.
DefinitionIndex::DefinitionIndex()
{
    std::fill(std::begin(m_singleRows), std::end(m_singleRows), -1);
}

// Mixes both words and the length, so chains that differ only in trailing zero bytes usually hash
// apart; equality still decides between them through `length`.
std::size_t DefinitionIndex::ChainHash::operator()(const ChainKey &key) const
{
    std::uint64_t h = key.low * 0x9E3779B97F4A7C15ull;
    h ^= (key.high + static_cast<std::uint64_t>(key.length)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// Byte i goes to bit 8*i of the low word for the first eight bytes, and the rest go to the high
// word. For example, FD 48 packs to low 0x48FD with length 2. Every caller keeps count at 16 or
// below, and the stored length keeps "FD" apart from "FD00".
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
    m_fileName = file.FileName();
    if (file.Unreadable()) {
        m_refused = true;
        m_refusedReason = file.UnreadableReason();
        return;
    }
    // An empty name means the text was given directly, so only a named file is checked for
    // existence.
    if (!m_fileName.isEmpty() && !QFileInfo::exists(m_fileName)) {
        m_refused = true;
        m_refusedReason = QStringLiteral("the file does not exist");
        return;
    }
    // An empty file, one of another kind, or one cut short before its coefficients would
    // leave every number unscaled.
    if (file.ReadSection(VifNames).isEmpty() || file.ReadSection(VifCoefficients).isEmpty()) {
        m_refused = true;
        m_refusedReason = QStringLiteral("it holds no VIF names or no coefficients");
        return;
    }
    // Every key of the four VIF sections, in file order; the file's own reads give each
    // the value of its first occurrence, whatever the case of section and key.
    QSet<QString> seen;
    for (const QString &section : {VifNames, VifUnits, VifCoefficients, VifDecimals}) {
        for (const QString &key : file.ReadSection(section)) {
            // Keys are stored upper-cased so that "fb0d" and "FB0D" make one row. The reads below
            // use the key as written, since the file matches keys without regard to case.
            const QString upper = key.trimmed().toUpper();
            QByteArray chain;
            // Longer keys than any chain can never match.
            if (seen.contains(upper) || !VifTextBytes(upper, chain) || chain.size() > MaxKeyBytes)
                continue;
            seen.insert(upper);
            // A key found only in VIF_UNITS or VIF_DPS still becomes a row; it has an empty name
            // and no coefficient, so it is listed as unsound.
            VifRow row;
            row.key = upper;
            row.name = file.ReadString(VifNames, key, QString());
            row.unit = file.ReadString(VifUnits, key, DefaultUnit);
            const std::optional<double> coefficient =
                ParseCoefficient(file.ReadString(VifCoefficients, key, QString()));
            row.coefficientSound = coefficient.has_value();
            row.coefficient = coefficient.value_or(DefaultCoefficient);
            if (!row.coefficientSound)
                m_unsoundKeys << upper;
            // A decimals value of 20 becomes 15, and -1 becomes 0.
            row.decimals = std::clamp(file.ReadInteger(VifDecimals, key, DefaultDecimals), 0, MaxDecimals);
            // Rows are referred to by index, not by pointer, because push_back may move the
            // vector's elements.
            const int index = static_cast<int>(m_rows.size());
            m_rows.push_back(row);
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(chain.constData());
            if (chain.size() == 1)
                m_singleRows[bytes[0]] = index;
            else
                m_chainRows.emplace(KeyOf(bytes, static_cast<int>(chain.size())), index);
        }
    }
    // Every medium byte is read once under its two upper-case hex digits, so MeterType is a plain
    // array lookup that gives "" where there is no key.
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
    // Sorted by code so that Manufacturer can use a binary search.
    std::sort(m_manufacturers.begin(), m_manufacturers.end());

    // VIF 6C names a date and 6D a date and time. For example, a row named "*Datum" gives the
    // suffix " (Datum)".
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

// One-byte chains use the array and chains of 2 to 16 bytes use the hash. A longer chain never has
// a row, because no such key was stored.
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
    // With the default index or a refused file there are no rows, so the result is no row, 0 bytes
    // covered and a correction of 1.
    if (count <= 0 || m_rows.empty())
        return found;
    // A part must cover a VIFE that makes the value another quantity.
    const int shortest = ExtensionMeaningOf(chain, count).quantityChange + 1;
    // A leading part ends in a byte whose extension bit only says that more follow: the
    // part is also tried without it (FDC8 as FD48, EC as 6C), right after itself.
    std::uint8_t part[MaxKeyBytes];
    // Longest part first. For FDC8FF01 the order is FDC8FF01, FDC8FF, FDC87F, FDC8, FD48, FD. The
    // lone FD is not stripped. The loop ends as soon as a row is found, so coveredBytes keeps that
    // part's length.
    for (int length = std::min(count, MaxKeyBytes); length >= std::max(shortest, 1) && found.row == nullptr;
         --length) {
        found.row = row(chain, length);
        found.coveredBytes = length;
        const std::uint8_t last = chain[length - 1];
        // The stripped form is tried only when the part itself has no row and its last byte
        // carries the extension bit.
        if (found.row != nullptr || (last & ExtensionBit) == 0 || (length == 1 && IsExtensionTable(last)))
            continue;
        std::copy(chain, chain + length, part);
        part[length - 1] = last & ~ExtensionBit;
        found.row = row(part, length);
    }
    // Without this reset, coveredBytes would hold the length of the last part tried.
    if (found.row == nullptr) {
        found.coveredBytes = 0;
        return found;
    }
    // Corrections are taken only from bytes outside the row's key, and no earlier than
    // FirstCombinable. Bytes after a manufacturer-specific VIFE are not read as corrections.
    for (int i = std::max(found.coveredBytes, FirstCombinable(chain, count)); i < count; ++i) {
        if ((chain[i] & ~ExtensionBit) == VifCode::ManufacturerSpecific)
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
    // Stored codes are upper case, so a lower-case code is tried again upper-cased. No trimming is
    // done here.
    if (const QString upper = code.toUpper(); upper != code) {
        if (const QString *name = find(upper))
            return *name;
    }
    // Without a row the code itself, cut like a row's text.
    const qsizetype comma = code.indexOf(QLatin1Char(','));
    return comma >= 0 ? code.left(comma) : code;
}

QString DefinitionIndex::ProblemText(bool translated) const
{
    if (m_refused)
        return EnglishOrTranslated("The definition file cannot be read, values are recorded as NODATA", translated)
               + QStringLiteral(": ") + m_fileName + QStringLiteral(" (") + m_refusedReason + QLatin1Char(')');
    if (m_unsoundKeys.isEmpty())
        return QString();
    // With ten unsound keys, the first eight are listed followed by "...".
    QStringList shown = m_unsoundKeys.mid(0, ShownUnsoundKeys);
    if (m_unsoundKeys.size() > ShownUnsoundKeys)
        shown << QStringLiteral("...");
    return EnglishOrTranslated("The definition file has no valid coefficient, values are recorded as NODATA",
                               translated)
           + QStringLiteral(": ") + m_fileName + QStringLiteral(" (VIF ") + shown.join(QStringLiteral(", "))
           + QLatin1Char(')');
}

} // namespace mbus
