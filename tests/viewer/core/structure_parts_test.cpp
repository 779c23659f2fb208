// The structure pass over a file read in parts on several threads: the model, the counts,
// the damaged lines and both indexes come out exactly as one read of the whole file gives
// them, wherever the parts begin.
#include "viewer/core/structure_model.h"

#include "support/qt_print.h"
#include "viewer/core/viewer_test_files.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace viewer_core;

using namespace viewer_test;

namespace {

// Everything a structure pass leaves behind, as text, so two passes compare in one
// assertion and a difference shows where it is.
std::string describe(const StructureModel &m, const StructureResult &r)
{
    std::string out = "outcome " + std::to_string(r.outcome) + " lines " + std::to_string(r.lines) + " records "
                      + std::to_string(r.records) + " damagedLine " + std::to_string(r.damagedLine) + "\n";
    out += "message " + r.message.toStdString() + "\nstatus " + StructureStatusText(r).toStdString() + "\n";
    out += "damaged " + std::to_string(r.damaged.count()) + ":";
    for (const DamagedLines::Line &line : r.damaged.first())
        out += " " + std::to_string(line.number) + "/" + std::to_string(static_cast<int>(line.damage));
    out += "\nodd " + std::to_string(r.oddLines) + ":";
    for (const DayIndex::OddLines &odd : r.odd)
        out += " " + std::to_string(odd.day) + "@" + std::to_string(odd.lineNumber) + "x" + std::to_string(odd.lines);
    out += "\nroot " + m.RootName.toStdString() + "\n";
    for (const TSit &net : m.NetTable) {
        out += "net " + std::to_string(net.NetNumber) + " " + net.Name.toStdString() + " devices";
        for (int d : net.Devices)
            out += " " + std::to_string(d);
        out += "\n";
    }
    for (const TPristroj &d : m.DeviceTable) {
        out += "device " + std::to_string(d.NetNumber) + "/" + std::to_string(d.DeviceAddress) + " "
               + d.Name.toStdString() + " serial " + d.Serial.toStdString() + " net " + std::to_string(d.NetIndex)
               + " variables";
        for (int v : d.Variables)
            out += " " + std::to_string(v);
        out += "\n";
    }
    for (const TVelicina &v : m.VariableTable) {
        out += "variable " + std::to_string(v.NetNumber) + "/" + std::to_string(v.DeviceAddress) + "/"
               + std::to_string(v.VariableNumber) + " " + v.Name.toStdString() + " device "
               + std::to_string(v.DeviceIndex) + " rows " + std::to_string(v.Rows) + "\n";
    }
    const DayIndex &days = m.dayIndex();
    out += "day index usable " + std::to_string(days.isUsable()) + " end " + std::to_string(days.endOffset())
           + " lines " + std::to_string(days.lineCount()) + " undated " + std::to_string(days.undatedCount()) + ":";
    for (const DayIndex::UndatedLine &u : days.undatedLines())
        out += " " + std::to_string(u.offset) + "@" + std::to_string(u.lineNumber);
    out += "\n days:";
    for (const DayIndex::DayStart &d : days.days())
        out += " " + std::to_string(d.day) + "@" + std::to_string(d.offset) + "/" + std::to_string(d.lineNumber);
    int first = 0, last = 0;
    std::vector<DayIndex::Range> ranges;
    if (days.dayRange(first, last) && days.ranges(first, last, ranges)) {
        out += "\n ranges:";
        for (const DayIndex::Range &range : ranges)
            out += " " + std::to_string(range.begin) + "-" + std::to_string(range.end) + "/"
                   + std::to_string(range.firstLine);
    }
    const LineIndex &lines = m.lineIndex();
    out += "\nline index usable " + std::to_string(lines.isUsable()) + "\n";
    const auto runs = [&](const std::vector<LineIndex::Run> &list) {
        for (const LineIndex::Run &run : list)
            out += " " + std::to_string(run.offset) + "+" + std::to_string(run.bytes) + "/"
                   + std::to_string(run.firstLine);
        out += "\n";
    };
    for (const TPristroj &d : m.DeviceTable) {
        out += " runs " + std::to_string(d.NetNumber) + "/" + std::to_string(d.DeviceAddress) + ":";
        runs(lines.runsOf(RecordKey{d.NetNumber, d.DeviceAddress, 0}.packedDevice()));
    }
    out += " keyless:";
    runs(lines.keylessRuns());
    return out;
}

std::string load(const QString &path, int threads)
{
    StructureModel model;
    model.setPassThreads(threads, 1);
    const StructureResult result = model.LoadStructure(path);
    return describe(model, result);
}

std::string station(int net, int device, int variable, int day, int hour, const std::string &serial = "12345678")
{
    char key[16];
    std::snprintf(key, sizeof key, "%03d%03d%02d", net, device, variable);
    return stationLine(key, std::to_string(day * 24 + hour) + ".5", std::to_string(day) + ".3.2024",
                       (hour < 10 ? "0" : "") + std::to_string(hour) + ":00:00", "Value " + std::to_string(variable),
                       "kWh", "Net " + std::to_string(net), "Meter " + std::to_string(device), serial);
}

// Hours of readings of a few devices, with a device and a variable that only come late.
std::vector<std::string> readings(int days)
{
    std::vector<std::string> lines;
    for (int day = 1; day <= days; ++day) {
        for (int hour = 0; hour < 24; hour += 6) {
            for (int device = 1; device <= 3; ++device) {
                for (int variable = 1; variable <= 3; ++variable)
                    lines.push_back(station(1 + device % 2, device, variable, day, hour));
            }
            if (day >= days - 1)
                lines.push_back(station(3, 9, 12, day, hour, ""));
        }
    }
    return lines;
}

std::string joined(const std::vector<std::string> &lines, const std::string &end = "\r\n")
{
    std::string out;
    for (const std::string &line : lines)
        out += line + end;
    return out;
}

struct Case {
    const char *name;
    std::string bytes;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    out.push_back({"plain", joined(readings(6))});
    out.push_back({"LF only and a byte-order mark", "\xEF\xBB\xBF" + joined(readings(4), "\n")});
    {
        std::vector<std::string> lines = readings(5);
        for (std::size_t i = 3; i < lines.size(); i += 11)
            lines[i].clear();   // empty lines
        out.push_back({"empty lines", joined(lines)});
    }
    {
        std::vector<std::string> lines = readings(5);
        lines[20] = std::string(300, '\0');
        lines[61] = std::string(5000, '\0') + lines[61];
        lines[90].replace(0, 8, std::string(8, '\0'));
        out.push_back({"blocks of NULs", joined(lines)});
    }
    {
        // Lines ended by lone CRs, one file of them only and one of some among CR LF lines.
        out.push_back({"lone CRs only", joined(readings(4), "\r")});
        std::vector<std::string> lines = readings(5);
        std::string bytes;
        for (std::size_t i = 0; i < lines.size(); ++i)
            bytes += lines[i] + (i % 7 == 3 ? "\r" : "\r\n");
        out.push_back({"some lone CRs", bytes});
    }
    {
        // Lines too long to keep, of a known variable, of one no line met before, without a
        // key; one of them cut by a lone CR into lines that can be read.
        std::vector<std::string> lines = readings(6);
        const std::string filler(70 * 1024, 'x');
        lines[7] = lines[7] + filler + "\t" + "2.3.2024\t01:00:00";
        lines[40] = station(7, 7, 7, 2, 6) + filler;
        lines.insert(lines.begin() + 150, station(7, 7, 7, 4, 0));
        lines[100] = filler + "\t5.3.2024\t00:00:00";
        lines[41] += filler;    // each the first line of a part, for some count of parts
        lines[101] += filler;
        lines[200] += filler;
        lines[201] += filler;
        lines[120] = station(1, 1, 1, 3, 12) + "\r" + filler + "\r" + station(2, 2, 2, 3, 12);
        lines.push_back(station(8, 8, 8, 6, 18) + filler);
        out.push_back({"long lines", joined(lines)});
    }
    {
        // Keys, dates and times that cannot be read, days out of order, and a last line
        // without its line end.
        std::vector<std::string> lines = readings(8);
        lines[5].replace(0, 8, "00x00101");
        lines[33] = station(1, 1, 1, 40, 0);   // 40.3.2024
        lines[34] = stationLine("00100101", "1", "2.3.2024", "25:00:00");
        lines[80] = station(2, 2, 1, 1, 0);    // back to the first day
        lines[81] = station(2, 2, 2, 1, 0);
        lines[150] = "no tabs at all";
        lines[151] = "0010010\tshort";
        std::string bytes = joined(lines) + station(1, 1, 1, 9, 0);
        out.push_back({"damaged lines and an unfinished last line", bytes});
    }
    out.push_back({"one line", joined({station(1, 1, 1, 1, 0)})});
    out.push_back({"no record line", "nothing here\r\nnor here\r\n"});
    out.push_back({"empty", ""});
    return out;
}

} // namespace

TEST(StructureParts, GiveWhatOneReadOfTheWholeFileGives)
{
    RecordFolder folder;
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const QString path = folder.write(c.bytes);
        const std::string whole = load(path, 1);
        for (int threads = 2; threads <= 7; ++threads) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(load(path, threads), whole);
        }
    }
}

TEST(StructureParts, AreReadOnlyForAFileLargeEnough)
{
    // A small file is one part however many threads are allowed; the figures of a large
    // one come out the same either way.
    RecordFolder folder;
    const QString path = folder.write(joined(readings(3)));
    StructureModel model;
    model.setPassThreads(4);
    RecordingObserver observer;
    const StructureResult r = model.LoadStructure(path, &observer);
    EXPECT_EQ(r.outcome, StructureResult::Loaded);
    EXPECT_EQ(describe(model, r), load(path, 1));
    EXPECT_EQ(observer.texts.back(), "Done.");
}

TEST(StructureParts, StopWhenClosingAndKeepNoIndex)
{
    RecordFolder folder;
    const QString path = folder.write(joined(readings(6)));
    StructureModel model;
    model.setPassThreads(4, 1);
    CancelFlag closing;
    closing.set();
    RecordingObserver observer;
    const StructureResult r = model.LoadStructure(path, &observer, &closing);
    EXPECT_EQ(r.outcome, StructureResult::Cancelled);
    EXPECT_TRUE(r.message.isEmpty());
    EXPECT_FALSE(model.dayIndex().isUsable());
    EXPECT_FALSE(model.lineIndex().isUsable());
    // The same model reads the file whole afterwards.
    const StructureResult again = model.LoadStructure(path, &observer);
    EXPECT_EQ(again.outcome, StructureResult::Loaded);
    EXPECT_TRUE(model.dayIndex().isUsable());
    EXPECT_TRUE(model.lineIndex().isUsable());
    EXPECT_EQ(observer.texts.back(), "Done.");
}
