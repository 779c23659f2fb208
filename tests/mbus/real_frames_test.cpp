// Real meters: every telegram of a frame folder (MBUS_FRAMES_DIR, by default the project's own
// collection) is decoded with the shipped definition file and compared with the reference
// decoding beside it (NAME.norm.xml): record count, function, storage, tariff, subunit and
// the value in the reference's base unit; and every record's VIF text must have a row in the
// definition file. Each allowed difference is listed below with its reason; a listed
// difference that no longer occurs fails too, so the list stays true.
// The error and unsupported telegrams must be refused or decoded without reading a byte
// past the telegram.
#include "common/ini_file.h"
#include "common/lang.h"
#include "mbus/bus.h"
#include "mbus/decoder.h"
#include "mbus/definitions.h"
#include "support/telegrams.h"
#include "tools/meter_simulator/hex_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace test_support;
using namespace meter_simulator;

namespace {

enum Aspect : unsigned {
    Result = 1, Count = 2, Function = 4, Storage = 8, Tariff = 16, Subunit = 32, Value = 64,
    Named = 128,   // the record's VIF text has a row in the definition file
    AllAspects = 255
};

struct Deviation {
    const char *frame;     // file name without ".hex"
    int first;             // record indices as the reference counts them; -1 for the frame
    int last;
    unsigned aspects;
    const char *reason;
};

// The differences the decoder is allowed to have from the reference, each with its reason:
// the clause of EN 13757-3 the reference decodes against.
const Deviation AllowedDeviations[] = {
    // Type F date-time with its time-invalid bit (IV, bit 7 of the minute byte; EN 13757-3
    // annex A, data type F) set: the date is not valid. We record no value ("NODATA"), the
    // reference makes up 1900-01-00.
    {"REL-Relay-Padpuls2", 1, 1, Value, "reference: a date whose IV bit says not valid (EN 13757-3 annex A, type F)"},
    // Year field 127 is "every year" (EN 13757-3 annex A, data types F and G): the date
    // recurs, so it is the latest such day not in the future (the test's clock says 2026);
    // the reference adds 127 to 1900 and prints 2027.
    {"landis+gyr_ultraheat_t230", 32, 32, Value, "reference: year field 127 as the year 2027 (EN 13757-3 annex A, types F/G)"},
    // VIFE 0x6F is "date (/time) of last end" (EN 13757-3, combinable VIFE codes): the data
    // are a date-time of type F, not the quantity of the VIF; the reference scales them as
    // a power, a flow and a temperature of 41 million °C. We record 26.8.2011 20:50 and
    // 9.8.2011 11:43, and no value for the two that are 00 00 00 00 (no date set).
    {"landis+gyr_ultraheat_t230", 19, 22, Value, "reference: VIFE 0x6F date/time scaled as the VIF's quantity (EN 13757-3, combinable VIFE codes)"},
    // VIFEs 0x50 and 0x58 are "duration of limit exceed" with the duration unit in their
    // low bits (EN 13757-3, combinable VIFE codes): seconds; the reference drops the VIFE
    // and shows a volume flow.
    {"SEN_Pollustat", 12, 13, Value, "reference: VIFE 0x50/0x58 duration shown as a volume flow (EN 13757-3, combinable VIFE codes)"},
    // A type G date of 00 00 has day 0 and month 0 (EN 13757-3 annex A, data type G: day 1
    // to 31, month 1 to 12): meters send it for "no date set". We record no value; the
    // reference prints the date 2000-00-00, which no calendar has.
    {"ACW_Itron-BM-plus-m", 2, 2, Value, "reference: type G 00 00 as the date 2000-00-00 (EN 13757-3 annex A, type G)"},
    {"itron_bm_+m", 2, 2, Value, "reference: type G 00 00 as the date 2000-00-00 (EN 13757-3 annex A, type G)"},
    {"siemens_wfh21", 3, 3, Value, "reference: type G 00 00 as the date 2000-00-00 (EN 13757-3 annex A, type G)"},
};

struct UnitScale {
    const char *unit;
    const char *base;
    double factor;
};

// Our unit texts and the reference's, each to its base unit.
const UnitScale UnitScales[] = {
    {"Wh", "Wh", 1}, {"kWh", "Wh", 1e3}, {"MWh", "Wh", 1e6}, {"GWh", "Wh", 1e9},
    {"J", "J", 1}, {"MJ", "J", 1e6}, {"GJ", "J", 1e9},
    {"W", "W", 1}, {"kW", "W", 1e3}, {"MW", "W", 1e6},
    {"MJ/h", "J/h", 1e6}, {"GJ/h", "J/h", 1e9},
    {"m^3", "m^3", 1}, {"l", "m^3", 1e-3},
    {"m^3/h", "m^3/h", 1}, {"l/h", "m^3/h", 1e-3},
    {"kg", "kg", 1}, {"t", "kg", 1e3}, {"kg/h", "kg/h", 1},
    {"°C", "°C", 1}, {"K", "K", 1}, {"bar", "bar", 1},
    {"s", "s", 1}, {"min", "s", 60}, {"h", "s", 3600}, {"d", "s", 86400},
    {"V", "V", 1}, {"A", "A", 1},
    {"-", "", 1}, {"", "", 1}, {"Reserved", "", 1}, {"Units for H.C.A.", "", 1},
};

bool BaseUnit(const QString &unit, QString &base, double &factor)
{
    for (const UnitScale &scale : UnitScales) {
        if (unit == QString::fromUtf8(scale.unit)) {
            base = QString::fromUtf8(scale.base);
            factor = scale.factor;
            return true;
        }
    }
    return false;
}

// The collection keeps its telegrams in test-frames/; any other folder of NAME.hex with
// NAME.norm.xml is taken as it is.
QString TestFramesFolder()
{
    const QString root = TelegramsDir();
    const QString sub = root + QStringLiteral("/test-frames");
    return QFileInfo(sub).isDir() ? sub : root;
}

struct ReferenceRecord {
    QString function;
    qint64 storage = 0;
    qint64 tariff = 0;
    qint64 subunit = 0;
    QString unit;
    QString value;
};

bool ReadReference(const QString &path, std::vector<ReferenceRecord> &records, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // The files declare ISO-8859-1 but hold UTF-8 (the degree sign is C2 B0): the reader
    // gets decoded text, so the declaration has no say.
    QXmlStreamReader xml(QString::fromUtf8(file.readAll()));
    ReferenceRecord *current = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == u"DataRecord") {
                records.emplace_back();
                current = &records.back();
            } else if (current != nullptr) {
                const QString text = xml.readElementText();
                if (name == u"Function")
                    current->function = text;
                else if (name == u"StorageNumber")
                    current->storage = text.toLongLong();
                else if (name == u"Tariff")
                    current->tariff = text.toLongLong();
                else if (name == u"Device")
                    current->subunit = text.toLongLong();
                else if (name == u"Unit")
                    current->unit = text;
                else if (name == u"Value")
                    current->value = text;
            }
        } else if (xml.isEndElement() && xml.name() == u"DataRecord") {
            current = nullptr;
        }
    }
    if (xml.hasError()) {
        error = xml.errorString();
        return false;
    }
    return true;
}

bool IsReferenceTerminator(const ReferenceRecord &record)
{
    return record.function == QStringLiteral("Manufacturer specific")
           || record.function == QStringLiteral("More records follow");
}

QString OurFunction(const QString &referenceFunction)
{
    if (referenceFunction == QStringLiteral("Maximum value"))
        return Translate("Maximal");
    if (referenceFunction == QStringLiteral("Minimum value"))
        return Translate("Minimal");
    if (referenceFunction == QStringLiteral("Value during error state"))
        return Translate("Error");
    return Translate("Actual");
}

// Numbers as they are; dates as our YYYYMMDD and YYYYMMDD.hhmm numbers.
bool ReferenceNumber(const QString &text, double &value)
{
    static const QRegularExpression date(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2}):\\d{2}Z)?$"));
    const QRegularExpressionMatch m = date.match(text.trimmed());
    if (m.hasMatch()) {
        value = m.captured(1).toInt() * 10000.0 + m.captured(2).toInt() * 100.0 + m.captured(3).toInt();
        if (m.lastCapturedIndex() >= 5)
            value += m.captured(4).toInt() * 0.01 + m.captured(5).toInt() * 0.0001;
        return true;
    }
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok;
}

qint64 OurNumber(const QString &text)
{
    return text == QStringLiteral("-") ? 0 : text.toLongLong();
}

struct OurRecord {
    const TMBUSVelicina *slot = nullptr;   // null for the closing 0x0F/0x1F
};

// Records as the reference counts them: 0x2F fillers left out, a closing 0x0F/0x1F counted.
std::vector<OurRecord> CountedRecords(const MBusDecode::DecodedTelegram &telegram)
{
    std::vector<OurRecord> records;
    for (const TMBUSVelicina &record : telegram.records) {
        if (record.DifText != QStringLiteral("2F"))
            records.push_back(OurRecord{&record});
    }
    if (telegram.decoded() && telegram.ci == 0x72 && telegram.closingDif != 0)
        records.push_back(OurRecord{});
    return records;
}

class DeviationLedger {
public:
    // True when the difference is listed; unlisted ones fail the test.
    bool allowed(const QString &frame, int record, Aspect aspect, const QString &detail)
    {
        for (std::size_t i = 0; i < std::size(AllowedDeviations); ++i) {
            const Deviation &d = AllowedDeviations[i];
            if (frame == QLatin1String(d.frame) && record >= d.first && record <= d.last
                && (d.aspects & aspect) != 0) {
                m_hit[i] = true;
                ++m_allowed;
                std::printf("  allowed: %s record %d: %s (%s)\n", qPrintable(frame), record,
                            qPrintable(detail), d.reason);
                return true;
            }
        }
        ADD_FAILURE() << frame.toStdString() << " record " << record << ": " << detail.toStdString();
        return false;
    }
    void checkAllHit(const QStringList &framesSeen) const
    {
        for (std::size_t i = 0; i < std::size(AllowedDeviations); ++i) {
            const Deviation &d = AllowedDeviations[i];
            if (!m_hit[i] && framesSeen.contains(QLatin1String(d.frame)))
                ADD_FAILURE() << d.frame << " no longer deviates (" << d.reason
                              << "): take it off the list";
        }
    }
    int allowedCount() const { return m_allowed; }

private:
    bool m_hit[std::size(AllowedDeviations)] = {};
    int m_allowed = 0;
};

const MBusDecode::DefinitionIndex &ShippedDefinitions()
{
    static const IniFile file(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini"));
    static const MBusDecode::DefinitionIndex index(file);
    return index;
}

// Dates with year field 127 take their year from this day.
const QDate Today(2026, 1, 15);

} // namespace

TEST(RealFrames, DecodeAsTheReferenceDoes)
{
    const QString folder = TestFramesFolder();
    if (!QFileInfo(folder).isDir())
        GTEST_SKIP() << "no frame folder at " << folder.toStdString()
                     << " (set MBUS_FRAMES_DIR to a folder of NAME.hex with NAME.norm.xml)";
    ASSERT_FALSE(ShippedDefinitions().Refused());
    ASSERT_TRUE(ShippedDefinitions().ProblemText(false).isEmpty()) << ShippedDefinitions().ProblemText(false).toStdString();

    const QStringList names = QDir(folder).entryList({QStringLiteral("*.hex")}, QDir::Files, QDir::Name);
    DeviationLedger ledger;
    QStringList framesSeen;
    int frames = 0;
    int totalRecords = 0;
    int totalValues = 0;
    int totalEqual = 0;
    for (const QString &fileName : names) {
        const QString frame = fileName.chopped(4);
        const QString referencePath = folder + QLatin1Char('/') + frame + QStringLiteral(".norm.xml");
        if (!QFileInfo::exists(referencePath))
            continue;
        framesSeen << frame;
        ++frames;
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(ReadHexFile(folder + QLatin1Char('/') + fileName, bytes, &error)) << error.toStdString();
        std::vector<ReferenceRecord> reference;
        ASSERT_TRUE(ReadReference(referencePath, reference, error)) << frame.toStdString() << ": " << error.toStdString();

        const MBusDecode::DecodedTelegram telegram = MBusDecode::DecodeTelegram(bytes, ShippedDefinitions(), Today);
        const bool decoded = telegram.decoded();
        if (!decoded)
            ledger.allowed(frame, -1, Result, QStringLiteral("refused"));

        const std::vector<OurRecord> ours = CountedRecords(telegram);
        if (ours.size() != reference.size())
            ledger.allowed(frame, -1, Count,
                           QStringLiteral("%1 records, the reference %2").arg(ours.size()).arg(reference.size()));

        int equal = 0;
        const std::size_t common = std::min(ours.size(), reference.size());
        for (std::size_t i = 0; i < common; ++i) {
            const int index = static_cast<int>(i);
            const ReferenceRecord &ref = reference[i];
            const TMBUSVelicina *slot = ours[i].slot;
            if (slot == nullptr || IsReferenceTerminator(ref)) {
                if ((slot == nullptr) != IsReferenceTerminator(ref))
                    ledger.allowed(frame, index, Function, QStringLiteral("closing record on one side only"));
                continue;
            }
            ++totalValues;
            // Fixed-structure records have no VIF: the program's own unit table names them.
            if (!slot->VifText.isEmpty() && ShippedDefinitions().FindVif(slot->VifText).row == nullptr)
                ledger.allowed(frame, index, Named, QStringLiteral("no definition row for ") + slot->VifText);
            if (slot->Function != OurFunction(ref.function))
                ledger.allowed(frame, index, Function, slot->Function + QStringLiteral(" / ") + ref.function);
            if (OurNumber(slot->StorageText) != ref.storage)
                ledger.allowed(frame, index, Storage, slot->StorageText + QStringLiteral(" / ") + QString::number(ref.storage));
            if (OurNumber(slot->TariffText) != ref.tariff)
                ledger.allowed(frame, index, Tariff, slot->TariffText + QStringLiteral(" / ") + QString::number(ref.tariff));
            if (OurNumber(slot->SubunitText) != ref.subunit)
                ledger.allowed(frame, index, Subunit, slot->SubunitText + QStringLiteral(" / ") + QString::number(ref.subunit));

            double refValue = 0.0;
            // A text field: its text, as the meter sent it turned round.
            if (!ReferenceNumber(ref.value, refValue) && !slot->Text.isEmpty()) {
                if (slot->Text == ref.value && std::isnan(slot->Value))
                    ++equal;
                else
                    ledger.allowed(frame, index, Value, slot->Text + QStringLiteral(" / ") + ref.value);
                continue;
            }
            QString ourBase, refBase;
            double ourFactor = 1.0, refFactor = 1.0;
            const QString detail = QStringLiteral("%1 %2 (%3) / %4 %5").arg(slot->Value, 0, 'g', 12)
                                       .arg(slot->Unit, slot->VifText, ref.value, ref.unit);
            if (!ReferenceNumber(ref.value, refValue) || !BaseUnit(slot->Unit, ourBase, ourFactor)
                || !BaseUnit(ref.unit, refBase, refFactor) || ourBase != refBase) {
                ledger.allowed(frame, index, Value, detail);
                continue;
            }
            const double a = slot->Value * ourFactor;
            const double b = refValue * refFactor;
            if (std::fabs(a - b) <= 1e-6 + 1e-9 * std::fabs(b))
                ++equal;
            else
                ledger.allowed(frame, index, Value, detail);
        }
        const int counted = static_cast<int>(ours.size());
        std::printf("%-40s %s, %2d records (reference %2d), %2d values equal\n", qPrintable(frame),
                    decoded ? "decoded" : "refused", counted, static_cast<int>(reference.size()), equal);
        totalRecords += counted;
        totalEqual += equal;
    }
    ledger.checkAllHit(framesSeen);
    std::printf("%d listed deviations\n", ledger.allowedCount());
    std::printf("%d frames, %d records, %d of %d values equal\n", frames, totalRecords, totalEqual, totalValues);
    EXPECT_GT(frames, 0) << "no NAME.hex with NAME.norm.xml in " << folder.toStdString();
}


namespace {

struct ExpectedOutcome {
    const char *file;
    bool decoded;
    FrameError reason;
    int records;
};

// Application-error answers (CI 0x70) carry no identification; the "premature end" telegrams
// end inside a record: refused, the records before it kept.
const ExpectedOutcome ErrorOutcomes[] = {
    {"application_busy", false, FrameError::WrongCI, 0},
    {"buffer_too_long", false, FrameError::WrongCI, 0},
    {"error", false, FrameError::WrongCI, 0},
    {"premature_end_of_data1", false, FrameError::TooShort, 2},
    {"premature_end_of_data2", false, FrameError::TooShort, 2},
    {"premature_end_of_dif1", false, FrameError::TooShort, 2},
    {"premature_end_of_dif2", false, FrameError::TooShort, 2},
    {"premature_end_of_record", false, FrameError::WrongCI, 0},
    {"premature_end_of_vif1", false, FrameError::TooShort, 2},
    {"premature_end_of_var_vif1", false, FrameError::TooShort, 3},
    {"too_long_var_vif", false, FrameError::TooShort, 3},
    {"too_many_dife", false, FrameError::BadRecord, 2},
    {"too_many_difes", false, FrameError::WrongCI, 0},
    {"too_many_readouts", false, FrameError::WrongCI, 0},
    {"too_many_records", false, FrameError::WrongCI, 0},
    {"too_many_vife", false, FrameError::BadRecord, 2},
    {"too_many_vifes", false, FrameError::WrongCI, 0},
    {"too_short_header", false, FrameError::TooShort, 0},
    {"unimplemented_ci", false, FrameError::WrongCI, 0},
    {"unspecified_error", false, FrameError::WrongCI, 0},
    {"invalid_length", false, FrameError::BadChecksum, 0},
    {"invalid_length2", false, FrameError::TooShort, 0},
    {"manual_frame4", false, FrameError::WrongControlField, 0},
    {"manual_frame5", false, FrameError::WrongControlField, 0},
    {"manual_frame6", false, FrameError::WrongControlField, 0},
    {"svm_f22_telegram2", true, FrameError::None, 0},
};

const ExpectedOutcome *FindOutcome(const QString &name)
{
    for (const ExpectedOutcome &outcome : ErrorOutcomes) {
        if (name == QLatin1String(outcome.file))
            return &outcome;
    }
    return nullptr;
}

// Everything a caller reads after a decode, as one text.
QString DecodeResult(const MBusDecode::DecodedTelegram &telegram)
{
    QString text = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
                       .arg(telegram.decoded()).arg(static_cast<int>(telegram.refusal.error))
                       .arg(telegram.records.size())
                       .arg(telegram.id, telegram.fabricationNumber, telegram.manufacturer).arg(telegram.moreRecords)
                       .arg(telegram.status);
    for (const TMBUSVelicina &r : telegram.records) {
        text += QStringList{r.Function, r.Name, QString::number(r.Value, 'g', 17), r.Unit, r.DifText,
                            r.VifText, r.StorageText, r.TariffText, r.SubunitText}
                    .join(QLatin1Char('|'))
                + QLatin1Char('\n');
    }
    return text;
}

} // namespace

// Error and odd telegrams are refused or decoded, never a crash; and nothing behind the
// received bytes is read: the same telegram decodes alike whatever the buffer holds after it.
TEST(RealFrames, ErrorAndUnsupportedFramesReadNothingPastTheTelegram)
{
    const QString root = TelegramsDir();
    if (!QFileInfo(root).isDir())
        GTEST_SKIP() << "no frame folder at " << root.toStdString();
    int checked = 0;
    for (const QString &sub : {QStringLiteral("error-frames"), QStringLiteral("unsupported-frames"),
                               QStringLiteral("test-frames")}) {
        const QString folder = root + QLatin1Char('/') + sub;
        for (const QString &fileName : QDir(folder).entryList({QStringLiteral("*.hex")}, QDir::Files, QDir::Name)) {
            QByteArray bytes;
            QString error;
            // One file of the collection is not hex at all ("D 04 ..."); the reader refuses it.
            if (!ReadHexFile(folder + QLatin1Char('/') + fileName, bytes, &error))
                continue;
            SCOPED_TRACE(fileName.toStdString());
            const MBusDecode::DecodedTelegram telegram = MBusDecode::DecodeTelegram(bytes, ShippedDefinitions(), Today);
            const bool decoded = telegram.decoded();
            const QString clean = DecodeResult(telegram);

            // The bytes behind the telegram are offered too, and never read.
            const QByteArray padded = bytes + QByteArray(TMBUS::FrameSize - bytes.size(), '\xA5');
            EXPECT_EQ(DecodeResult(MBusDecode::DecodeTelegram(padded, ShippedDefinitions(), Today)), clean);

            // No broken telegram passes for a whole one.
            if (sub == QStringLiteral("error-frames")) {
                EXPECT_FALSE(decoded);
            }
            if (const ExpectedOutcome *outcome = FindOutcome(fileName.chopped(4))) {
                EXPECT_EQ(decoded, outcome->decoded);
                EXPECT_EQ(telegram.refusal.error, outcome->reason);
                EXPECT_EQ(static_cast<int>(telegram.records.size()), outcome->records);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}
