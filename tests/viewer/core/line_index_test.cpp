// The line index: passes that read only a device's runs give the same tables, charts,
// line numbers and failures as passes that read the whole file.
#include "viewer/core/line_index.h"

#include "support/qt_print.h"
#include "viewer/core/record_passes.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/viewer_test_files.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace viewer_core;

using namespace viewer_test;

namespace {

void expectSame(const PassResult &a, const PassResult &b, const std::string &what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(a.outcome.kind, b.outcome.kind);
    EXPECT_EQ(a.outcome.message, b.outcome.message);
    EXPECT_EQ(a.outcome.corruptLine, b.outcome.corruptLine);
    EXPECT_EQ(a.ShownRows, b.ShownRows);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.statusText, b.statusText);
    for (int s = 0; s < ChartSeriesCount; ++s) {
        const auto &pa = a.chart.series[static_cast<std::size_t>(s)].points;
        const auto &pb = b.chart.series[static_cast<std::size_t>(s)].points;
        ASSERT_EQ(pa.size(), pb.size()) << "series " << s;
        for (std::size_t i = 0; i < pa.size(); ++i) {
            EXPECT_EQ(pa[i].x, pb[i].x);
            EXPECT_EQ(pa[i].y, pb[i].y);
            EXPECT_EQ(pa[i].label, pb[i].label);
            EXPECT_EQ(pa[i].gap, pb[i].gap);
        }
    }
    EXPECT_EQ(a.chart.left.minimum, b.chart.left.minimum);
    EXPECT_EQ(a.chart.left.maximum, b.chart.left.maximum);
    EXPECT_EQ(a.chart.bottom.minimum, b.chart.bottom.minimum);
    EXPECT_EQ(a.chart.bottom.maximum, b.chart.bottom.maximum);
}

// Five days of readings every six hours: devices 1 and 2 of net 1 and device 7 of net 2,
// each with its own variables; device 7 also reads at 23:30 and at 0:30 straight after,
// so one of its runs crosses midnight; a three-digit variable, NODATA, LF-only lines.
std::string mixedFile(bool lastLineWithoutLf)
{
    std::string out;
    const QDate first(2021, 3, 1);
    for (int d = 0; d < 5; ++d) {
        const std::string date = first.addDays(d).toString("d.M.yyyy").toStdString();
        for (int h = 0; h < 24; h += 6) {
            const std::string time = QTime(h, 0).toString("hh:mm:ss").toStdString();
            const std::string eol = h == 12 ? "\n" : "\r\n";
            if (d != 2) {   // device 2 is silent on the third day
                out += stationLine("00100201", std::to_string(d * 10 + h), date, time) + eol;
                out += stationLine("00100202", h == 6 ? "NODATA" : std::to_string(h), date, time) + eol;
            }
            out += stationLine("00100101", std::to_string(d - h), date, time, "Volume", "m3") + eol;
            out += stationLine("001001123", std::to_string(100 + h), date, time, "Power", "kW") + eol;
            out += stationLine("00200701", std::to_string(d + h), date, time, "Energy", "kWh", "Net B") + eol;
        }
        out += stationLine("00200701", "late", date, "23:30:00") + "\r\n";
        const std::string next = first.addDays(d + 1).toString("d.M.yyyy").toStdString();
        out += stationLine("00200702", "7", next, "00:30:00") + "\r\n";
    }
    if (lastLineWithoutLf)
        out += stationLine("00100201", "99", "6.3.2021", "12:00:00");
    return out;
}

struct Range {
    QDate from, to;
};
const Range kRanges[] = {
    {QDate(2021, 3, 1), QDate(2021, 3, 1)}, {QDate(2021, 3, 2), QDate(2021, 3, 3)},
    {QDate(2021, 3, 3), QDate(2021, 3, 3)}, {QDate(2021, 3, 6), QDate(2021, 3, 6)},
    {QDate(2020, 1, 1), QDate(2022, 1, 1)}, {QDate(2021, 4, 1), QDate(2021, 4, 2)},
};

// indexed: the passes are expected to read through the line index. Passes through the
// line index must equal those through the day index alone and those that read the
// whole file.
void compareEveryView(LoadedFile &f, bool indexed)
{
    ASSERT_EQ(f.outcome, StructureResult::Loaded);
    const StructureModel &m = f.model;
    for (const Range &r : kRanges) {
        const std::string span = r.from.toString("d.M.").toStdString() + "-" + r.to.toString("d.M.").toStdString();
        for (const TVelicina &v : m.VariableTable) {
            const QString key = VariableKey(v.NetNumber, v.DeviceAddress, v.VariableNumber);
            const PassResult a = LoadVariableRecords(f.indexed(), key, r.from, r.to);
            const PassResult b = LoadVariableRecords(f.plain(), key, r.from, r.to);
            expectSame(a, LoadVariableRecords(f.daysOnly(), key, r.from, r.to), key.toStdString() + " " + span);
            // A range without a day in the file reads nothing at all.
            if (indexed && a.outcome.linesRead > 0) {
                EXPECT_TRUE(a.outcome.usedLineIndex);
            }
            EXPECT_FALSE(b.outcome.usedLineIndex);
            expectSame(a, b, key.toStdString() + " " + span);
        }
        for (const TPristroj &d : m.DeviceTable) {
            TColumnKeys columns;
            for (int i : d.Variables) {
                const TVelicina &v = m.VariableTable[static_cast<std::size_t>(i)];
                columns.AddColumnKey(VariableKey(v.NetNumber, v.DeviceAddress, v.VariableNumber));
            }
            const QString key = DeviceKey(d.NetNumber, d.DeviceAddress);
            const PassResult a = LoadDeviceRecords(f.indexed(), key, columns, r.from, r.to);
            const PassResult b = LoadDeviceRecords(f.plain(), key, columns, r.from, r.to);
            expectSame(a, LoadDeviceRecords(f.daysOnly(), key, columns, r.from, r.to), key.toStdString() + " " + span);
            if (indexed && a.outcome.linesRead > 0) {
                EXPECT_TRUE(a.outcome.usedLineIndex);
            }
            expectSame(a, b, key.toStdString() + " " + span);

            // The walk itself: the same lines, line numbers and offsets.
            RecordFilter filter;
            filter.from = r.from;
            filter.to = r.to;
            filter.net = d.NetNumber;
            filter.device = d.DeviceAddress;
            std::vector<std::pair<std::int64_t, std::int64_t>> seenA, seenB;
            ForEachRecordLine(f.indexed(), filter, [&](const ParsedLine &l) {
                seenA.emplace_back(l.lineNumber, l.offset);
                return true;
            });
            ForEachRecordLine(f.daysOnly(), filter, [&](const ParsedLine &l) {
                seenB.emplace_back(l.lineNumber, l.offset);
                return true;
            });
            EXPECT_EQ(seenA, seenB) << key.toStdString() << " " << span;
        }
    }
}

} // namespace

TEST(LineIndex, IndexedPassesEqualFullReadsForEveryVariableDeviceAndRange)
{
    // Both builds of the record walk's loop, where the processor has AVX2.
    for (bool plain : {true, false}) {
        if (!UsePlainLineScan(plain))
            continue;
        SCOPED_TRACE(plain ? "plain build" : "best build");
        for (bool lastWithoutLf : {false, true}) {
            SCOPED_TRACE(lastWithoutLf ? "last line without LF" : "every line ended");
            LoadedFile f(mixedFile(lastWithoutLf));
            ASSERT_TRUE(f.model.lineIndex().isUsable());
            compareEveryView(f, true);
        }
    }
    UsePlainLineScan(false);
}

TEST(LineIndex, KeepsRunsOfConsecutiveLinesOfOneDevice)
{
    LoadedFile f(crlf(std::vector<std::string>{
        stationLine("00100201", "1", "1.2.2020", "00:00:00"),
        stationLine("00100202", "1", "1.2.2020", "00:00:00"),
        stationLine("00100301", "1", "1.2.2020", "00:00:00"),
        stationLine("00100201", "2", "1.2.2020", "01:00:00"),
    }));
    const std::size_t lineLength = stationLine("00100201", "1", "1.2.2020", "00:00:00").size() + 2;
    const auto &runs = f.model.lineIndex().runsOf(RecordKey{1, 2, 0}.packedDevice());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].offset, 0);
    EXPECT_EQ(runs[0].bytes, 2 * lineLength);
    EXPECT_EQ(runs[0].firstLine, 1u);
    EXPECT_EQ(runs[1].offset, static_cast<std::int64_t>(3 * lineLength));
    EXPECT_EQ(runs[1].firstLine, 4u);
    EXPECT_TRUE(f.model.lineIndex().runsOf(RecordKey{9, 9, 0}.packedDevice()).empty());
}

TEST(LineIndex, ABadLineOfTheDeviceFailsAtTheSameLineBothWays)
{
    std::string bytes = mixedFile(false);
    const std::string bad = stationLine("00100201", "5", "45.45.2021", "06:00:00") + "\r\n";
    // After the middle line of the file, a reading of device 1 with an impossible date.
    const std::size_t cut = bytes.find('\n', bytes.size() / 2) + 1;
    bytes.insert(cut, bad);
    LoadedFile f(bytes);
    // The day index reads around the bad line, so only the views whose days hold it name
    // it; a whole read puts it among the same days, so every way gives the same view.
    ASSERT_TRUE(f.model.dayIndex().isUsable());
    compareEveryView(f, true);
}

TEST(LineIndex, AFileRewrittenAfterTheStructurePassIsReadWholeThenIndexedAgain)
{
    LoadedFile f(mixedFile(false));
    ASSERT_TRUE(f.model.lineIndex().isUsable());
    f.folder.write(crlf(std::vector<std::string>{
        stationLine("00100201", "30", "3.2.2020", "00:00:00"),
        stationLine("00200701", "31", "3.2.2020", "00:00:00"),
        stationLine("00100201", "50", "4.2.2020", "10:00:00"),
    }));
    const PassResult first = LoadVariableRecords(f.indexed(), "00100201", QDate(2020, 2, 1), QDate(2020, 2, 9));
    EXPECT_FALSE(first.outcome.usedLineIndex);
    EXPECT_TRUE(first.outcome.rebuiltIndex);
    ASSERT_EQ(first.ShownRows, 2);
    const PassResult again = LoadVariableRecords(f.indexed(), "00100201", QDate(2020, 2, 4), QDate(2020, 2, 4));
    EXPECT_TRUE(again.outcome.usedLineIndex);
    ASSERT_EQ(again.ShownRows, 1);
    EXPECT_EQ(again.rows[0][2], "50");
}
