// The definition file: names, units, coefficients and decimals of the records by their
// VIF text, meter types by medium and makers by manufacturer code. The station shell
// opens it and hands it to the bus object; the decoder only reads it, through an index
// built once, so that decoding a record costs no search through the file. A file that
// cannot be read, and a row without a sound coefficient, are refused here: the records
// that would need them get no value, never a raw number under a unit it is not in.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mbus/names.h"

namespace common { class IniFile; }

namespace mbus {

namespace MBusDecode {

namespace Definitions {
inline const QString VifNames = QStringLiteral("VIF_NAMES");
inline const QString VifUnits = QStringLiteral("VIF_UNITS");
inline const QString VifCoefficients = QStringLiteral("VIF_COEFS");
inline const QString VifDecimals = QStringLiteral("VIF_DPS");
inline const QString MeterTypes = QStringLiteral("METER_TYPE");
inline const QString Manufacturers = QStringLiteral("MANUFACTURER");

inline const QString DefaultUnit = QStringLiteral("-");
constexpr double DefaultCoefficient = 1.0;
constexpr int DefaultDecimals = 3;
// More decimals than a double holds mean a broken row.
constexpr int MaxDecimals = 15;
// The shipped files scale from 10^-12 to 10^6; a coefficient beyond these bounds turns every
// meter number into one no record file shows, so it is taken for a damaged row.
constexpr double SmallestCoefficient = 1e-15;
constexpr double LargestCoefficient = 1e15;
}

// A coefficient as written in the file, with "." or "," as decimal separator whatever
// the system's (files travel between installations); nothing when it is not a number,
// is 0, or lies beyond 10^-15 to 10^15 either side of 0 (not finite among them).
std::optional<double> ParseCoefficient(const QString &text);

// One VIF text's row: what the four VIF sections say under it, defaults where a section
// has no such key.
struct VifRow {
    QString key;    // the VIF text in upper case: records of exactly this chain share it
    QString name;
    QString unit = Definitions::DefaultUnit;
    double coefficient = Definitions::DefaultCoefficient;
    int decimals = Definitions::DefaultDecimals;
    // False when VIF_COEFS has no sound coefficient under the key (none, empty, not a
    // number, 0, out of bounds): a file cut short or edited wrong. The row still names its
    // records, but their numbers cannot be scaled.
    bool coefficientSound = true;
};

// The row found for a whole VIF chain, and the factor of the multiplicative correction
// VIFEs of the chain that the row does not cover.
struct VifLookup {
    const VifRow *row = nullptr;   // null: no row for any leading part of the chain
    int coveredBytes = 0;          // bytes of the chain the row's key spells
    double correction = 1.0;
};

// The definition file as looked up while decoding. Sections and keys match without regard
// to case and the first of two equal keys wins, as in every settings file; a VIF key that
// is not hex can never match a VIF text and is left out.
class DefinitionIndex {
public:
    // No file at all: every record gets the defaults.
    DefinitionIndex();
    // A file that does not exist, cannot be read as settings (IniFile::Unreadable: no
    // permission, too large, binary), or holds no names or no coefficients (empty, random,
    // cut short before them) is refused as a whole.
    explicit DefinitionIndex(const IniFile &file);

    // The row of the chain (VIF and VIFEs in wire order). Without a row for the whole chain,
    // the row of its longest leading part that has one (FDC8FF01: FDC8FF, then FDC8, then
    // FD); each part is also tried with its last byte read without the extension bit that
    // only says more follow (FDC8 as FD48, EC as 6C). A part that leaves a VIFE uncovered
    // that makes the value another quantity (per hour, a limit, ...) is no row for the
    // chain: its name and scale would be the wrong quantity's. The
    // correction VIFEs (0x70-0x77: 10^(n-6), 0x7D: 1000) of the part the row does not
    // cover are multiplied into `correction`: an exact row keeps the meaning its
    // installation gave it.
    VifLookup FindVif(const std::uint8_t *chain, int count) const;
    // The same for a VIF text ("FB0D"); no row when the text is not hex.
    VifLookup FindVif(const QString &vifText) const;

    // METER_TYPE text of the medium byte, "" by default.
    const QString &MeterType(std::uint8_t medium) const { return m_meterTypes[medium]; }
    // MANUFACTURER text up to its first comma; the code itself by default.
    QString Manufacturer(const QString &code) const;

    // What a record named by its quantity's row gets appended when its data field is a date
    // (dateTime false) or a date and time: " (" + the name of the row of VIF 6C or 6D
    // without its "*" + ")"; empty when that row has no name.
    const QString &DateSuffix(bool dateTime) const { return m_dateSuffixes[dateTime ? 1 : 0]; }

    // The file was refused as a whole: no record's number can be scaled.
    bool Refused() const { return m_refused; }
    // Why, for a log ("the file does not exist", the settings reader's reason, ...).
    const QString &RefusedReason() const { return m_refusedReason; }
    // The file it was built from; empty for none or for text given directly.
    const QString &FileName() const { return m_fileName; }
    // The keys of the rows without a sound coefficient, in file order.
    const QStringList &UnsoundCoefficientKeys() const { return m_unsoundKeys; }
    // What the operator is told once at start and at every run; empty for a sound file.
    // English for logs, else translated.
    QString ProblemText(bool translated) const;

private:
    // A chain of up to 16 bytes packed into two words, with its length.
    struct ChainKey {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        int length = 0;
        bool operator==(const ChainKey &) const = default;
    };
    struct ChainHash {
        std::size_t operator()(const ChainKey &key) const;
    };
    static constexpr int MaxKeyBytes = 16;
    static ChainKey KeyOf(const std::uint8_t *chain, int count);

    const VifRow *row(const std::uint8_t *chain, int count) const;

    std::vector<VifRow> m_rows;
    // Rows of one-byte keys by the byte (-1: none); longer keys through the hash.
    int m_singleRows[256];
    std::unordered_map<ChainKey, int, ChainHash> m_chainRows;
    QString m_meterTypes[256];
    // By the upper-case code, sorted; the text up to its first comma.
    std::vector<std::pair<QString, QString>> m_manufacturers;
    QString m_dateSuffixes[2];
    bool m_refused = false;
    QString m_refusedReason;
    QString m_fileName;
    QStringList m_unsoundKeys;
};

// Hex text ("FB0D", either case) to bytes; false when it is not whole hex bytes.
bool VifTextBytes(const QString &text, QByteArray &bytes);

// Bytes as upper-case hex, two digits each ("FB0D").
QString HexText(const std::uint8_t *bytes, int count);

} // namespace MBusDecode

} // namespace mbus
