// A line that cannot be read (longer than the limit, or with an impossible date) costs only
// itself: views and exports whose days do not hold it are as if it were not there, and
// those whose days hold it show every other reading and name it. The same with the
// indexes, with the day index alone and reading the whole file.
#include "viewer/core/device_export.h"

#include "common/ini_file.h"
#include "support/qt_print.h"
#include "viewer/core/record_passes.h"
#include "viewer/core/sheet_reader.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/viewer_test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace viewer_test;

namespace {

enum class Damage { TooLong, BadDate };

// Days 1 to 3 of March 2021, two readings a day of devices 001001 (variables 01 and 02)
// and 001002 (variable 01); after the first reading of `day` a damaged reading of
// `key`. Returns the file and the damaged line's number.
std::string fileWithDamage(Damage damage, int day, const std::string &key, std::int64_t &lineNumber)
{
    std::string out;
    std::int64_t lines = 0;
    for (int d = 1; d <= 3; ++d) {
        const std::string date = std::to_string(d) + ".3.2021";
        for (int h : {8, 20}) {
            const std::string time = (h < 10 ? "0" : "") + std::to_string(h) + ":00:00";
            out += stationLine("00100101", std::to_string(d * 100 + h), date, time) + "\r\n";
            out += stationLine("00100102", std::to_string(d * 100 + h + 1), date, time, "Volume", "m3") + "\r\n";
            out += stationLine("00100201", std::to_string(d * 100 + h + 2), date, time, "Energy", "kWh", "Net A",
                               "Other") + "\r\n";
            lines += 3;
            if (d == day && h == 8) {
                if (damage == Damage::TooLong)
                    out += stationLine(key, "1", date, "09:00:00", std::string(70000, 'x')) + "\r\n";
                else
                    out += stationLine(key, "1", "31.2.2021", "09:00:00") + "\r\n";
                lineNumber = ++lines;
            }
        }
    }
    return out;
}

struct View {
    std::vector<QStringList> rows;
    QString message;
    PassOutcome::Kind kind;
};

View variableView(const PassContext &context, const char *key, int from, int to)
{
    const PassResult r = LoadVariableRecords(context, key, QDate(2021, 3, from), QDate(2021, 3, to));
    return {std::vector<QStringList>(r.rows.begin(), r.rows.begin() + r.ShownRows), r.outcome.message, r.outcome.kind};
}

View deviceView(const PassContext &context, const char *key, int variables, int from, int to)
{
    TColumnKeys keys;
    for (int v = 1; v <= variables; ++v)
        keys.AddColumnKey(QString::fromLatin1(key) + QStringLiteral("0") + QString::number(v));
    const PassResult r = LoadDeviceRecords(context, key, keys, QDate(2021, 3, from), QDate(2021, 3, to));
    return {std::vector<QStringList>(r.rows.begin(), r.rows.begin() + r.ShownRows), r.outcome.message, r.outcome.kind};
}

} // namespace

TEST(DamagedLine, CostsAViewOnlyItsOwnReadingWithAndWithoutIndexes)
{
    // The damaged reading is of variable 00100101 on the 2nd; the views show the 2nd.
    for (const Damage damage : {Damage::TooLong, Damage::BadDate}) {
        const QString cause = damage == Damage::TooLong ? "The line is too long" : "The date is not valid";
        std::int64_t lineNumber = 0;
        const std::string clean = [] {
            std::int64_t ignored = 0;
            return fileWithDamage(Damage::BadDate, 0, "00100101", ignored);
        }();
        LoadedFile reference(clean);
        ASSERT_EQ(reference.outcome, StructureResult::Loaded);
        struct Case { const char *where; int day; bool named; };
        const Case cases[] = {{"before", 1, false}, {"inside", 2, true}, {"after", 3, false}};
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(damage == Damage::TooLong ? "too long " : "bad date ") + c.where);
            LoadedFile f(fileWithDamage(damage, c.day, "00100101", lineNumber));
            ASSERT_EQ(f.outcome, StructureResult::Loaded);
            EXPECT_TRUE(f.model.dayIndex().isUsable());
            EXPECT_TRUE(f.model.lineIndex().isUsable());
            const QString named = "Corrupted file\nLine " + QString::number(lineNumber) + ": " + cause;
            for (int way = 0; way < 3; ++way) {
                SCOPED_TRACE(way == 0 ? "indexed" : way == 1 ? "day index only" : "whole file");
                const PassContext context = way == 0 ? f.indexed() : way == 1 ? f.daysOnly() : f.plain();
                // The damaged line's own variable and device, and the other device.
                const View variable = variableView(context, "00100101", 2, 2);
                const View device = deviceView(context, "001001", 2, 2, 2);
                const View other = deviceView(context, "001002", 1, 2, 2);
                EXPECT_EQ(variable.rows, variableView(reference.indexed(), "00100101", 2, 2).rows);
                EXPECT_EQ(device.rows, deviceView(reference.indexed(), "001001", 2, 2, 2).rows);
                EXPECT_EQ(other.rows, deviceView(reference.indexed(), "001002", 1, 2, 2).rows);
                EXPECT_EQ(variable.rows.size(), 2u);
                EXPECT_EQ(variable.message, c.named ? named : QString());
                EXPECT_EQ(device.message, c.named ? named : QString());
                EXPECT_EQ(variable.kind, c.named ? PassOutcome::Corrupted : PassOutcome::Done);
                EXPECT_EQ(other.kind, PassOutcome::Done);
                EXPECT_TRUE(other.message.isEmpty());
                // The other variable of the same device is not touched either.
                EXPECT_EQ(variableView(context, "00100102", 2, 2).kind, PassOutcome::Done);
                // A range of all three days holds it wherever it is.
                EXPECT_EQ(variableView(context, "00100101", 1, 3).message, named);
                EXPECT_EQ(variableView(context, "00100101", 1, 3).rows.size(), 6u);
            }
        }
    }
}

TEST(DamagedLine, TheStructurePassNamesItAndKeepsBothIndexes)
{
    std::int64_t lineNumber = 0;
    LoadedFile f(fileWithDamage(Damage::TooLong, 2, "00100101", lineNumber));
    ASSERT_EQ(f.outcome, StructureResult::Loaded);
    const StructureResult again = f.model.LoadStructure(f.path);
    EXPECT_EQ(again.damaged.count(), 1);
    EXPECT_EQ(StructureStatusText(again),
              "Done.  1 line(s) could not be read: Line " + QString::number(lineNumber) + ": The line is too long");
    EXPECT_EQ(f.model.VariableCount(), 3);
    EXPECT_EQ(f.model.VariableTable[0].Rows, 7);
}

TEST(DamagedLine, AnExportOfTheDayWritesEveryOtherReadingAndNamesIt)
{
    QTemporaryDir out;
    for (const Damage damage : {Damage::TooLong, Damage::BadDate}) {
        const QString cause = damage == Damage::TooLong ? "The line is too long" : "The date is not valid";
        std::int64_t lineNumber = 0;
        LoadedFile f(fileWithDamage(damage, 2, "00100201", lineNumber));
        ASSERT_EQ(f.outcome, StructureResult::Loaded);
        const QString lineText = "Line " + QString::number(lineNumber) + ": " + cause;
        for (int day : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(day));
            const QString name = out.filePath(QString("devices-%1-%2.xls").arg(int(damage)).arg(day));
            const DevicesExportOutcome r = ExportDevicesOfDay(f.model, QDate(2021, 3, day), name, DevicesExport::Devices);
            ASSERT_TRUE(r.written) << r.message.toStdString();
            const ReadSheet sheet = ReadXlsFile(name);
            ASSERT_TRUE(sheet.ok);
            // Device 001002's two readings of the day, under its name and header.
            EXPECT_EQ(sheet.at(6, 0).text, "Other");
            EXPECT_EQ(sheet.at(8, 2).number, day * 100 + 10);
            EXPECT_EQ(sheet.at(9, 2).number, day * 100 + 22);
            if (day == 2) {
                EXPECT_TRUE(r.warning);
                EXPECT_EQ(r.message, "File exported successfully.\nLines that could not be read are left out: 1\n" + lineText);
                EXPECT_EQ(r.status, "File exported successfully.  1 line(s) could not be read: " + lineText);
            } else {
                EXPECT_TRUE(r.message.isEmpty());
                EXPECT_EQ(r.status, "File exported successfully.");
            }
        }
        // Report 2 takes the day's first readable reading.
        const DevicesExportOutcome report =
            ExportDevicesOfDay(f.model, QDate(2021, 3, 2), out.filePath("report.xlsx"), DevicesExport::Report2);
        EXPECT_TRUE(report.written);
        EXPECT_TRUE(report.message.contains(lineText));
    }
}

TEST(DamagedLine, AnExportOfADayWithoutAReadableReadingWritesNothingAndSaysSo)
{
    // Both readings of the 1st have impossible times; the 2nd is whole.
    LoadedFile f(crlf(std::vector<std::string>{stationLine("00100101", "1", "1.3.2021", "25:00:00"),
                                               stationLine("00100101", "2", "1.3.2021", "26:00:00"),
                                               stationLine("00100101", "3", "2.3.2021", "08:00:00")}));
    ASSERT_EQ(f.outcome, StructureResult::Loaded);
    QTemporaryDir out;
    DevicesExportOutcome r = ExportDevicesOfDay(f.model, QDate(2021, 3, 1), out.filePath("a.xls"), DevicesExport::Devices);
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(QFile::exists(out.filePath("a.xls")));
    EXPECT_FALSE(r.warning);
    EXPECT_EQ(r.message, "Nothing was exported: no reading of the day could be read\n"
                         "Line 1: The time is not valid\nLine 2: The time is not valid");
    EXPECT_EQ(r.status, "Nothing was exported: 2 line(s) could not be read: Line 1: The time is not valid; "
                        "Line 2: The time is not valid");
    // A day without any line is exported as before: every device with an empty view.
    r = ExportDevicesOfDay(f.model, QDate(2021, 3, 9), out.filePath("b.xls"), DevicesExport::Devices);
    EXPECT_TRUE(r.written);
    EXPECT_TRUE(r.message.isEmpty());
    r = ExportDevicesOfDay(f.model, QDate(2021, 3, 2), out.filePath("c.xls"), DevicesExport::Report3);
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.status, "File exported successfully.");
}
