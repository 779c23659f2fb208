/*
 * Tests RecordFiles, which turns readout rows into tab-separated record lines and writes them to
 * the output file, then copies all of it, or only lines from the last HistoryDays days, to the
 * view file. When the output file cannot take a run's rows, the lines wait in a pending file next
 * to it, or in memory when even that fails, and come first at the next successful write;
 * WriteHeldBackRows writes them in between runs, and SaveUnsavedTo puts them in the reading log as
 * a last place. The fixture uses a FastClock at 15.1.2026 10:00 so open retries sleep no real
 * time, and leftovers() catches hidden temporary files left in the data folder.
 */
#include "station/record_files.h"

#include "common/clock.h"
#include "common/lang.h"
#include "station/configuration.h"
#include "station/date_texts.h"
#include "recording_station_ui.h"
#include "station_test_helpers.h"
#include "support/fast_clock.h"
#include "support/hang_guard.h"
#include "support/unreadable_files.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace test_support;
using namespace station;

namespace {

// Every field is filled so each of the ten columns of a record line can be checked; date and time
// default to the test clock's day.
ReadoutRow row(const QString &variable, const QString &value, const QString &date = "15.1.2026",
               const QString &time = "10:00:00")
{
    ReadoutRow r;
    r.Identification = "00101201";
    r.NetName = "Net one";
    r.DeviceName = "Heat meter";
    r.SerialNumber = "12345678";
    r.Variable = variable;
    r.Value = value;
    r.Unit = "kWh";
    r.Type = "Heat";
    r.Date = date;
    r.Time = time;
    return r;
}

QByteArray line(const QString &variable, const QString &value, const QString &date = "15.1.2026")
{
    // Expected file contents are built from the same RecordLine as the code under test, so the
    // tests compare order and completeness, not formatting.
    return RecordFiles::RecordLine(row(variable, value, date));
}

// A record line dated `daysAgo` days before the test clock's day (15.1.2026).
QByteArray datedLine(int daysAgo, int serial, int padding = 0)
{
    // Dates are written without leading zeros: daysAgo 2 gives "13.1.2026".
    const QDate day = QDate(2026, 1, 15).addDays(-daysAgo);
    const QString date = QString("%1.%2.%3").arg(day.day()).arg(day.month()).arg(day.year());
    // The padding lengthens the variable name so lines differ in length, and the serial keeps each
    // line distinct.
    return RecordFiles::RecordLine(row("Energy" + QString(padding, 'x'), QString::number(serial), date));
}

// The view file a forward scan gives: from the first line that is not old to the end.
QByteArray forwardScanTail(const QByteArray &file, double oldBefore)
{
    // Reference answer for the seeking search: a line-by-line walk that returns everything from
    // the first line IsLineOld rejects, or an empty array when all lines are old.
    qsizetype start = 0;
    while (start < file.size()) {
        qsizetype end = file.indexOf('\n', start);
        // A last line without '\n' ends at the file's end; otherwise the line includes its '\n'.
        end = end < 0 ? file.size() : end + 1;
        if (!IsLineOld(file.constData() + start, end - start, oldBefore))
            return file.mid(start);
        start = end;
    }
    return QByteArray();
}

class RecordFilesTest : public ::testing::Test {
protected:
    QString out() const { return data.path("sum.csv"); }
    QString view() const { return data.path("sumview.csv"); }
    QString pendingPath() const { return RecordFiles::PendingFilePath(out()); }
    QStringList leftovers() const
    {
        // The ".*.*" pattern with QDir::Hidden matches dot-named files with a dot inside, the kind
        // a temporary copy would leave behind.
        return QDir(data.dataFolder()).entryList(QStringList{".*.*"}, QDir::Files | QDir::Hidden);
    }

    TempDataFolder data;
    FastClock clock;   // 15.1.2026 10:00; the ten open tries cost no time
    RecordingStationUi ui;
    RecordFiles files{&ui};
};

TEST(RecordLine, TenFieldsSeparatedByTabsEndingInCrLf)
{
    ReadoutRow r = row("Energy", "12.34");
    // Tabs, CR and LF inside a field each become one space, so "Heat\tmeter\r\nB" becomes "Heat
    // meter  B" and the nine separating tabs stay the only ones; the UTF-8 unit bytes pass
    // unchanged.
    r.DeviceName = "Heat\tmeter\r\nB";
    r.Unit = "m\xc2\xb3";
    const QByteArray bytes = RecordFiles::RecordLine(r);
    EXPECT_EQ(bytes, QByteArray("00101201\tNet one\tHeat meter  B\t12345678\tEnergy\t12.34\tm\xc2\xb3\t"
                                "Heat\t15.1.2026\t10:00:00\r\n"));
    EXPECT_EQ(bytes.count('\t'), 9);

    ReadoutRow empty;
    // An empty row still gives all ten fields: nine tabs and CR LF.
    EXPECT_EQ(RecordFiles::RecordLine(empty), QByteArray("\t\t\t\t\t\t\t\t\t\r\n"));
}

TEST_F(RecordFilesTest, RunsAppendWithoutOverwriteAndReplaceWithIt)
{
    ASSERT_TRUE(files.WriteOutputFile({row("Energy", "1"), row("Volume", "2")}, out(), false));
    ASSERT_TRUE(files.WriteOutputFile({row("Energy", "3")}, out(), false));
    EXPECT_EQ(ReadFileBytes(out()), line("Energy", "1") + line("Volume", "2") + line("Energy", "3"));
    EXPECT_TRUE(ui.statusHistory.contains(TranslateFormat("Opened %s", out())));

    // Overwrite true replaces the file with this run's rows, and leaves no temporary file behind.
    ASSERT_TRUE(files.WriteOutputFile({row("Power", "4")}, out(), true));
    EXPECT_EQ(ReadFileBytes(out()), line("Power", "4"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(",").toStdString();
}

TEST_F(RecordFilesTest, RunWithoutRowsLeavesAnAppendedFileAndEmptiesAnOverwrittenOne)
{
    ASSERT_TRUE(WriteFileBytes(out(), line("Energy", "1")));
    // With no rows, append leaves the file as it was while overwrite empties it.
    ASSERT_TRUE(files.WriteOutputFile({}, out(), false));
    EXPECT_EQ(ReadFileBytes(out()), line("Energy", "1"));
    ASSERT_TRUE(files.WriteOutputFile({}, out(), true));
    EXPECT_EQ(ReadFileBytes(out()), QByteArray());
}

TEST_F(RecordFilesTest, RowsOfAnUnwritableOutputFileWaitAndComeFirstNextTime)
{
    // A folder where the output file should be: it cannot be opened for writing.
    ASSERT_TRUE(QDir().mkpath(out()));
    EXPECT_FALSE(files.WriteOutputFile({row("Energy", "1"), row("Volume", "2")}, out(), false));
    EXPECT_EQ(files.PendingLineCount(out()), 2);
    EXPECT_TRUE(files.OutputFailureText().startsWith(Translate("Cannot open output file") + ": " + out()));
    EXPECT_EQ(ui.status(), files.OutputFailureText());
    // Ten tries one second apart, each shown in the status bar.
    EXPECT_EQ(ui.statusHistory.count(TranslateFormat("Error opening %s", out())), 10);
    // 10000 ms is ten tries times one second; the FastClock counts the sleeps without waiting.
    EXPECT_EQ(clock.sleptMs(), 10000);

    EXPECT_FALSE(files.WriteOutputFile({row("Energy", "3")}, out(), false));
    // The pending lines add up across failed runs: 2 plus 1 makes 3.
    EXPECT_EQ(files.PendingLineCount(out()), 3);

    ASSERT_TRUE(QDir().rmdir(out()));
    ASSERT_TRUE(WriteFileBytes(out(), line("Older", "0")));
    ASSERT_TRUE(files.WriteOutputFile({row("Energy", "4")}, out(), false));
    // Once writable, the file gets its existing content first, then the pending lines in the order
    // they failed, then the new row, and the pending file is removed.
    EXPECT_EQ(ReadFileBytes(out()), line("Older", "0") + line("Energy", "1") + line("Volume", "2")
                                  + line("Energy", "3") + line("Energy", "4"));
    EXPECT_EQ(files.PendingLineCount(out()), 0);
    EXPECT_FALSE(QFileInfo::exists(RecordFiles::PendingFilePath(out())));
    EXPECT_TRUE(files.OutputFailureText().isEmpty());
}

TEST_F(RecordFilesTest, PendingRowsSurviveARestartOfTheStation)
{
    ASSERT_TRUE(QDir().mkpath(out()));
    EXPECT_FALSE(files.WriteOutputFile({row("Energy", "1")}, out(), true));
    ASSERT_TRUE(QDir().rmdir(out()));

    RecordFiles restarted(&ui);
    // The pending lines live in a file, so a new RecordFiles instance finds them; with overwrite
    // the file holds the waiting row followed by this run's row.
    ASSERT_TRUE(restarted.WriteOutputFile({row("Energy", "2")}, out(), true));
    EXPECT_EQ(ReadFileBytes(out()), line("Energy", "1") + line("Energy", "2"));
}

TEST_F(RecordFilesTest, RowsWaitInMemoryWhenNotEvenThePendingFileCanBeWritten)
{
    const QString folder = data.path("later/");
    const QString path = folder + "sum.csv";
    EXPECT_FALSE(files.WriteOutputFile({row("Energy", "1")}, path, false));
    EXPECT_FALSE(files.WriteOutputFile({row("Energy", "2")}, path, false));
    // The missing folder stops both the output and the pending file, so the two lines wait in
    // memory, and PendingLineCount still counts them.
    EXPECT_EQ(files.PendingLineCount(path), 2);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(files.WriteOutputFile({row("Energy", "3")}, path, false));
    EXPECT_EQ(ReadFileBytes(path), line("Energy", "1") + line("Energy", "2") + line("Energy", "3"));
}

// On a full disk the readings of a run that neither the output file nor the pending file
// took live in memory: they reach the pending file as soon as the disk has room, and in
// the reading log when the station ends before it has.
TEST_F(RecordFilesTest, ReadingsHeldInMemoryReachTheSpoolOnceThereIsRoomOrTheLogAtLast)
{
    // The output file already exceeds the limits used below, so under them it cannot grow at all.
    const QByteArray before = QByteArray(3000, 'x') + "\r\n";
    ASSERT_TRUE(WriteFileBytes(out(), before));
    ReadoutRows rows;
    for (int i = 0; i < 16; ++i)
        rows.push_back(row("Energy", QString::number(100 + i)));
    {
        FileSizeLimit full(100);
        EXPECT_FALSE(files.WriteOutputFile(rows, out(), false));
        EXPECT_EQ(files.UnsavedLineCount(), 16);
        EXPECT_FALSE(files.RetryUnsaved(out()));
        EXPECT_FALSE(files.SaveUnsavedTo(data.path("logReadingNet0.txt"), out()));
        EXPECT_EQ(files.UnsavedLineCount(), 16);
    }
    // The pending file exists but is empty: a spool write that did not fit was cut back to nothing
    // rather than holding part of the lines.
    EXPECT_EQ(ReadFileBytes(pendingPath()), QByteArray()) << "nothing half written";
    // With the limit gone the memory lines move into the pending file and the unsaved count falls
    // to zero.
    ASSERT_TRUE(files.RetryUnsaved(out()));
    EXPECT_EQ(files.UnsavedLineCount(), 0);
    EXPECT_EQ(files.PendingLineCount(out()), 16);
    QByteArray lines;
    for (const ReadoutRow &r : rows)
        lines += RecordFiles::RecordLine(r);
    EXPECT_EQ(ReadFileBytes(pendingPath()), lines);

    // No pending file can be made (a folder holds its name): the reading log is the last
    // place, after what it already holds.
    ASSERT_TRUE(QFile::remove(pendingPath()));
    // A folder at the pending file's name makes the spool impossible, so the reading log is the
    // only place left; its small size fits under the 2000-byte limit while the output file does
    // not.
    ASSERT_TRUE(QDir().mkpath(pendingPath()));
    ASSERT_TRUE(WriteFileBytes(data.path("logReadingNet0.txt"), "earlier\r\n"));
    {
        FileSizeLimit full(2000);
        EXPECT_FALSE(files.WriteOutputFile(rows, out(), false));
        EXPECT_FALSE(files.RetryUnsaved(out()));
        ASSERT_TRUE(files.SaveUnsavedTo(data.path("logReadingNet0.txt"), out()));
    }
    EXPECT_EQ(files.UnsavedLineCount(), 0);
    const QByteArray log = ReadFileBytes(data.path("logReadingNet0.txt"));
    // The log keeps its earlier content, then a heading naming the output file, then the lines.
    EXPECT_TRUE(log.startsWith("earlier\r\nReadings not written to " + out().toUtf8())) << log.left(200).constData();
    EXPECT_TRUE(log.endsWith(lines));
    EXPECT_EQ(ReadFileBytes(out()), before);
}

TEST_F(RecordFilesTest, AFailedAppendIsCutBackSoNoHalfLineStays)
{
    const QByteArray before = line("Energy", "1") + line("Energy", "2");
    ASSERT_TRUE(WriteFileBytes(out(), before));
    ReadoutRows rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(row("Energy", QString::number(100 + i)));
    {
        // The limit leaves room for only part of the 40 lines, so the append fails partway.
        FileSizeLimit disk(static_cast<rlim_t>(before.size() + 150));
        EXPECT_FALSE(files.WriteOutputFile(rows, out(), false));
    }
    // The partial append was cut back to the old content, and all 40 lines wait in the pending
    // file.
    EXPECT_EQ(ReadFileBytes(out()), before);
    EXPECT_EQ(files.PendingLineCount(out()), 40);
    EXPECT_TRUE(files.OutputFailureText().startsWith("Error writing to disk. The disk is full?"));

    ASSERT_TRUE(files.WriteOutputFile({row("Energy", "999")}, out(), false));
    QByteArray expected = before;
    for (const ReadoutRow &r : rows)
        expected += RecordFiles::RecordLine(r);
    expected += line("Energy", "999");
    // The next good write puts the 40 waiting lines before the new row.
    EXPECT_EQ(ReadFileBytes(out()), expected);
}

TEST_F(RecordFilesTest, AFailedOverwriteKeepsTheOldOutputFile)
{
    ASSERT_TRUE(WriteFileBytes(out(), line("Energy", "1")));
    ReadoutRows rows(60, row("Energy", "2"));
    {
        FileSizeLimit disk(200);
        EXPECT_FALSE(files.WriteOutputFile(rows, out(), true));
    }
    // A failed overwrite keeps the old content and leaves no temporary file; all 60 rows wait.
    EXPECT_EQ(ReadFileBytes(out()), line("Energy", "1"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(",").toStdString();
    EXPECT_EQ(files.PendingLineCount(out()), 60);
}

TEST_F(RecordFilesTest, CopyAllIsAByteForByteCopy)
{
    // Bytes that are not UTF-8 and a last line without a line end must come through unchanged.
    const QByteArray content = line("Energy", "1") + QByteArray("odd \xe8\xed\xf8 bytes\tno line end");
    ASSERT_TRUE(WriteFileBytes(out(), content));
    ASSERT_TRUE(WriteFileBytes(view(), "old view"));
    ASSERT_TRUE(files.CopyAll(out(), view()));
    EXPECT_EQ(ReadFileBytes(view()), content);
    EXPECT_TRUE(ui.statusHistory.contains(TranslateSpaced("Copy") + out() + "->" + view()));
    EXPECT_EQ(ui.status(), TranslateEllipsis("Done"));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RecordFilesTest, HistoryDaysBelowOneCopiesTheWholeFile)
{
    QByteArray content;
    // Dates run from 400 days back towards the present, five lines a day.
    for (int i = 0; i < 2000; ++i)
        content += datedLine(400 - i / 5, i);
    ASSERT_TRUE(WriteFileBytes(out(), content));
    // HistoryDays 0 and -1 both mean no window: the whole file is copied.
    for (int days : {0, -1}) {
        QFile::remove(view());
        ASSERT_TRUE(files.CopyRecentDays(out(), view(), days));
        EXPECT_EQ(ReadFileBytes(view()), content);
    }
}

TEST_F(RecordFilesTest, AMissingSourceKeepsTheOldViewFile)
{
    ASSERT_TRUE(WriteFileBytes(view(), "old view"));
    // A missing source fails both copies before the view file is touched, and the status names the
    // source.
    EXPECT_FALSE(files.CopyAll(out(), view()));
    EXPECT_FALSE(files.CopyRecentDays(out(), view(), 2));
    EXPECT_EQ(ReadFileBytes(view()), QByteArray("old view"));
    EXPECT_EQ(ui.status(), TranslateFormat("Error opening %s", out()));
}

TEST_F(RecordFilesTest, AFullDiskKeepsTheOldViewFileAndReportsIt)
{
    QByteArray content;
    for (int i = 0; i < 100; ++i)
        content += datedLine(0, i);
    ASSERT_TRUE(WriteFileBytes(out(), content));
    ASSERT_TRUE(WriteFileBytes(view(), "old view"));
    {
        FileSizeLimit disk(1000);
        // Both copies fail under the limit, and the old view content survives with no temporary
        // file left.
        EXPECT_FALSE(files.CopyAll(out(), view()));
        EXPECT_EQ(ui.status(), "Error writing to disk. The disk is full?");
        EXPECT_FALSE(files.CopyRecentDays(out(), view(), 2));
        EXPECT_EQ(ui.status(), Translate("Error writing to disk. The disk is full?"));
    }
    EXPECT_EQ(ReadFileBytes(view()), QByteArray("old view"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(",").toStdString();
}

TEST_F(RecordFilesTest, DevFullAsViewFileFailsAndStaysADevice)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(WriteFileBytes(out(), datedLine(0, 1)));
    // A character device is refused as not a regular file, and stays a device afterwards.
    EXPECT_FALSE(files.CopyAll(out(), "/dev/full"));
    EXPECT_EQ(ui.status(), "Not a regular file: /dev/full");
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A named pipe in the place of the output file or the view file would hold the station in
// open() until something reads it: the run ends, its rows wait in the pending file, and the
// status bar and the station's log say so once.
TEST_F(RecordFilesTest, NamedPipesAsOutputAndViewFileEndTheRunAndKeepTheRows)
{
    StationConfiguration config;
    config.OutputFile = out();
    config.ViewFile = view();
    // A negative HistoryDays makes WriteRunFiles copy the whole output file.
    config.HistoryDays = -1;
    struct Case { bool outputPipe; bool viewPipe; } const cases[] = {{true, false}, {false, true}, {true, true}};
    for (const Case &c : cases) {
        for (const QString &path : {out(), view(), pendingPath()})
            QFile::remove(path);
        ASSERT_TRUE(c.outputPipe ? MakeFifo(out()) : WriteFileBytes(out(), line("Older", "0")));
        ASSERT_TRUE(c.viewPipe ? MakeFifo(view()) : WriteFileBytes(view(), "old view"));
        ui.statusHistory.clear();
        ui.stationLogLines.clear();
        bool written = true;
        // The run must return within 5000 ms, so an open that waits on a pipe fails the test
        // instead of hanging it.
        ASSERT_TRUE(FinishesWithin(5000, {out(), view()}, [&]() {
            written = files.WriteRunFiles({row("Energy", "1"), row("Volume", "2")}, config);
        }));
        EXPECT_FALSE(written);
        EXPECT_EQ(clock.sleptMs(), 0) << "waiting does not turn a pipe into a file";
        if (c.outputPipe) {
            EXPECT_EQ(files.PendingLineCount(out()), 2);
            // The status names the pipe and how many lines now wait.
            const QString failure = "Not a regular file: " + out() + " (2 record lines wait for the next write)";
            EXPECT_EQ(ui.status(), failure);
            EXPECT_EQ(ui.stationLogLines.count(failure), 1);
        } else {
            EXPECT_EQ(files.PendingLineCount(out()), 0);
            EXPECT_EQ(ReadFileBytes(out()), line("Older", "0") + line("Energy", "1") + line("Volume", "2"));
        }
        // With both pipes the copy ends at its source, before the view file is looked at.
        if (c.viewPipe && !c.outputPipe) {
            EXPECT_EQ(ui.stationLogLines.count("Not a regular file: " + view()), 1);
        }
        if (!c.viewPipe) {
            EXPECT_EQ(ReadFileBytes(view()), "old view") << "the view is not rebuilt from a pipe";
        }
        // Each case adds exactly one station log line: the output pipe's failure, or else the view
        // pipe's.
        EXPECT_EQ(ui.stationLogLines.size(), 1);
        EXPECT_EQ(QFileInfo(out()).isFile(), !c.outputPipe);
        EXPECT_EQ(QFileInfo(view()).isFile(), !c.viewPipe);
    }
}

// Rows held back by a full disk reach the output file at the first tick that finds room,
// before the next readout; the count written late is logged once.
TEST_F(RecordFilesTest, HeldBackRowsAreWrittenAtTheFirstChanceAndCountedOnce)
{
    // The 3002-byte output file is above the 2500-byte limit, so it cannot grow while the two-line
    // pending file still fits.
    const QByteArray older = QByteArray(3000, 'x') + "\r\n";
    ASSERT_TRUE(WriteFileBytes(out(), older));
    EXPECT_FALSE(files.HasHeldBackRows(out()));
    // With nothing held back, WriteHeldBackRows writes nothing and returns 0.
    EXPECT_EQ(files.WriteHeldBackRows(out(), false), 0);
    {
        // The output file cannot grow; the small pending file still can.
        FileSizeLimit full(2500);
        EXPECT_FALSE(files.WriteOutputFile({row("Energy", "1"), row("Volume", "2")}, out(), false));
        EXPECT_TRUE(files.HasHeldBackRows(out()));
        // Under the limit the held-back rows still cannot be written, so the count is 0 and the
        // file unchanged.
        EXPECT_EQ(files.WriteHeldBackRows(out(), false), 0);
        EXPECT_EQ(ReadFileBytes(out()), older);
    }
    EXPECT_EQ(ui.stationLogLines.size(), 1) << "the failure itself";
    ui.statusHistory.clear();
    // The returned count is the lines written; afterwards the pending file is gone and a second
    // call returns 0.
    EXPECT_EQ(files.WriteHeldBackRows(out(), false), 2);
    EXPECT_EQ(ReadFileBytes(out()), older + line("Energy", "1") + line("Volume", "2"));
    EXPECT_FALSE(QFileInfo::exists(pendingPath()));
    EXPECT_FALSE(files.HasHeldBackRows(out()));
    const QString late = "2 held-back record lines written late to the output file: " + out();
    EXPECT_EQ(ui.status(), late);
    // A single status text: the late write shows no opening messages.
    EXPECT_EQ(ui.statusHistory.size(), 1) << "one try, no opening texts";
    EXPECT_EQ(files.WriteHeldBackRows(out(), false), 0);
    EXPECT_EQ(ui.stationLogLines, QStringList({ui.stationLogLines.first(), late}));

    // With Overwrite the output file holds the rows of the run they belong to.
    {
        FileSizeLimit full(2500);
        EXPECT_FALSE(files.WriteOutputFile({row("Power", "3")}, out(), false));
    }
    // With overwrite the output file is replaced by the held-back row alone, dropping the older
    // content.
    EXPECT_EQ(files.WriteHeldBackRows(out(), true), 1);
    EXPECT_EQ(ReadFileBytes(out()), line("Power", "3"));
}

// The rows wait in memory when not even a pending file can be made, and still reach the
// output file once it takes them.
TEST_F(RecordFilesTest, HeldBackRowsInMemoryAreWrittenToo)
{
    ASSERT_TRUE(MakeFifo(out()));
    // A pipe at the output and a folder at the pending path leave memory as the only place for the
    // row.
    ASSERT_TRUE(QDir().mkpath(pendingPath()));
    ASSERT_TRUE(FinishesWithin(5000, {out()}, [&]() {
        EXPECT_FALSE(files.WriteOutputFile({row("Energy", "1")}, out(), false));
        EXPECT_EQ(files.WriteHeldBackRows(out(), false), 0);
    }));
    EXPECT_EQ(files.UnsavedLineCount(), 1);
    ASSERT_TRUE(QFile::remove(out()));
    ASSERT_TRUE(QDir().rmdir(pendingPath()));
    // With the pipe and the folder gone, the memory line is written to a new output file.
    EXPECT_EQ(files.WriteHeldBackRows(out(), false), 1);
    EXPECT_EQ(ReadFileBytes(out()), line("Energy", "1"));
    EXPECT_EQ(files.UnsavedLineCount(), 0);
}

TEST_F(RecordFilesTest, TheOutputFileIsNeverCopiedOntoItself)
{
    const QByteArray content = datedLine(10, 1) + datedLine(0, 2);
    ASSERT_TRUE(WriteFileBytes(out(), content));
    // The same path as source and target is refused by both copies, and the file keeps its
    // content.
    EXPECT_FALSE(files.CopyRecentDays(out(), out(), 2));
    EXPECT_FALSE(files.CopyAll(out(), out()));
    EXPECT_EQ(ReadFileBytes(out()), content);
}

TEST_F(RecordFilesTest, AViewFileThroughALinkReplacesTheLinkedFile)
{
    ASSERT_TRUE(WriteFileBytes(out(), datedLine(0, 1)));
    const QString real = data.path("real.csv");
    ASSERT_TRUE(WriteFileBytes(real, "old"));
    ASSERT_TRUE(QFile::link(real, view()));
    ASSERT_TRUE(files.CopyAll(out(), view()));
    // The link stays a link and its target gets the new content.
    EXPECT_TRUE(QFileInfo(view()).isSymLink());
    EXPECT_EQ(ReadFileBytes(real), datedLine(0, 1));
}

struct AgeCase {
    const char *line;
    bool old;
};

// Gives gtest a readable name for each parameter through CaseLabel.
void PrintTo(const AgeCase &c, std::ostream *os)
{
    *os << CaseLabel(c.line);
}

class IsLineOldTest : public ::testing::TestWithParam<AgeCase> {};

TEST_P(IsLineOldTest, ReadsTheDateField)
{
    // Old means dated before 13.1.2026 00:00 (HistoryDays 2 on 15.1.2026 at 00:00).
    const double oldBefore = ParseDateTimeText("13.1.2026");
    const QByteArray text = GetParam().line;
    // Only the ninth field is read, up to its first blank: 13.1.2026 00:00 is exactly the bound
    // and not old; "1.12.2025 23:59" counts as 1.12.2025; an empty, impossible or non-date field,
    // a date in the wrong field, and empty lines count as not old.
    EXPECT_EQ(IsLineOld(text.constData(), text.size(), oldBefore), GetParam().old) << text.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IsLineOldTest,
    ::testing::Values(AgeCase{"1\t2\t3\t4\t5\t6\t7\t8\t12.1.2026\t10:00:00\r\n", true},
                      AgeCase{"1\t2\t3\t4\t5\t6\t7\t8\t13.1.2026\t00:00:00\r\n", false},
                      AgeCase{"1\t2\t3\t4\t5\t6\t7\t8\t1.12.2025 23:59\t10:00:00\r\n", true},
                      AgeCase{"1\t2\t3\t4\t5\t6\t7\t8\t12.1.2026", true},
                      AgeCase{"1\t2\t3\t4\t5\t6\t7\t8\t\t10:00:00\r\n", false},
                      AgeCase{"1\t2\t3\t4\t5\t6\t7\t8\t31.2.2025\t10:00:00\r\n", false},
                      AgeCase{"1\t2\t3\t4\t5\t6\t7\t8\tyesterday\t10:00:00\r\n", false},
                      AgeCase{"1\t2\t3\t4\t5\t12.1.2026\t10:00:00\r\n", false},
                      AgeCase{"", false},
                      AgeCase{"\r\n", false}));

class RecentDaysTest : public RecordFilesTest {
protected:
    // Midnight makes the window's bound fall on a day start for the tests below.
    void SetUp() override { clock.setNow(QDateTime(QDate(2026, 1, 15), QTime(0, 0, 0))); }
    QByteArray copyRecent(const QByteArray &content, int days)
    {
        EXPECT_TRUE(WriteFileBytes(out(), content));
        EXPECT_TRUE(WriteFileBytes(view(), "old view"));
        // A stale view file is written first so the result shows that the copy replaced it.
        EXPECT_TRUE(files.CopyRecentDays(out(), view(), days));
        return ReadFileBytes(view());
    }
};

TEST_F(RecentDaysTest, StartsExactlyAtTheFirstRecentLineInTheMiddleOfTheThirdBlock)
{
    QByteArray oldPart;
    int serial = 0;
    while (oldPart.size() < 81920) {
        // Days ago fall by one every 400 lines from 5; all are older than the two-day window.
        oldPart += datedLine(5 - serial / 400, serial);
        ++serial;
    }
    QByteArray recentPart;
    while (oldPart.size() + recentPart.size() < 102400) {
        // The recent part holds yesterday's lines, then today's, up to 102400 bytes in all.
        recentPart += datedLine(serial < 1100 ? 1 : 0, serial);
        ++serial;
    }
    ASSERT_GT(oldPart.size(), 2 * RecordFiles::BlockSize);
    ASSERT_LT(oldPart.size(), 3 * RecordFiles::BlockSize);
    // The asserts above put the first recent line inside the third BlockSize block; the view must
    // start exactly there.
    EXPECT_EQ(copyRecent(oldPart + recentPart, 2), recentPart);
}

TEST_F(RecentDaysTest, OneDayKeepsTodayTwoDaysAlsoYesterday)
{
    clock.setNow(QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0)));
    const QByteArray older = datedLine(2, 1) + datedLine(2, 2);
    const QByteArray yesterday = datedLine(1, 3) + datedLine(1, 4);
    const QByteArray today = datedLine(0, 5);
    // At 10:00 on 15.1.2026: one day keeps 15.1, two days add 14.1, three days take all lines.
    EXPECT_EQ(copyRecent(older + yesterday + today, 1), today);
    EXPECT_EQ(copyRecent(older + yesterday + today, 2), yesterday + today);
    EXPECT_EQ(copyRecent(older + yesterday + today, 3), older + yesterday + today);
}

TEST_F(RecentDaysTest, AllOldGivesAnEmptyViewFile)
{
    QByteArray content;
    // Days ago fall from 30 to 16, all outside a two-day window, so the view is empty.
    for (int i = 0; i < 3000; ++i)
        content += datedLine(30 - i / 200, i);
    EXPECT_EQ(copyRecent(content, 2), QByteArray());
}

TEST_F(RecentDaysTest, AFileThatBeginsRecentIsCopiedWhole)
{
    QByteArray content;
    for (int i = 0; i < 3000; ++i)
        content += datedLine(1, i);
    EXPECT_EQ(copyRecent(content, 2), content);
    // An empty source copies successfully to an empty view.
    EXPECT_EQ(copyRecent(QByteArray(), 2), QByteArray());
}

TEST_F(RecentDaysTest, AnUnreadableOrEmptyDateCountsAsRecent)
{
    const QByteArray old = datedLine(9, 1) + datedLine(8, 2);
    const QByteArray unreadable = "k\tn\td\ts\tv\t1\tu\tt\t41.13.2026\t10:00:00\r\n";
    const QByteArray empty = "k\tn\td\ts\tv\t1\tu\tt\t\t10:00:00\r\n";
    const QByteArray recent = datedLine(0, 3);
    // A line with an unreadable or empty date is kept, so the view starts at it rather than at the
    // dated recent line after it.
    EXPECT_EQ(copyRecent(old + unreadable + recent, 2), unreadable + recent);
    EXPECT_EQ(copyRecent(old + empty + recent, 2), empty + recent);
}

// On files in date order the search gives what a forward scan over every line gives,
// for any line lengths, with and without a line end after the last line.
TEST_F(RecentDaysTest, SeekingFindsWhatAForwardScanFinds)
{
    // A fixed seed makes every round repeatable.
    QRandomGenerator random(4242);
    // The bound is three days before the clock's moment, not a day start.
    const double oldBefore = ToDateTimeNumber(clock.now()) - 3;
    for (int round = 0; round < 60; ++round) {
        QByteArray content;
        const int lines = random.bounded(0, 1500);
        int daysAgo = random.bounded(0, 12);
        for (int i = 0; i < lines; ++i) {
            // Days only ever decrease, so each file is in date order, which the search needs.
            if (daysAgo > 0 && random.bounded(0, 100) < 3)
                --daysAgo;
            // Every third round allows up to 400 padding characters, giving lines long enough to
            // cross block bounds often.
            content += datedLine(daysAgo, i, random.bounded(0, round % 3 == 0 ? 400 : 20));
        }
        if (round % 4 == 1 && !content.isEmpty())
            content.chop(2);
        ASSERT_TRUE(WriteFileBytes(out(), content));
        std::unique_ptr<RecordFile> file = OpenFileRetry(out(), "r", nullptr);
        ASSERT_TRUE(file);
        // FindFirstRecentLine returns a byte offset, non-negative when it succeeds.
        const qint64 start = FindFirstRecentLine(*file, oldBefore);
        ASSERT_GE(start, 0);
        EXPECT_EQ(content.mid(start), forwardScanTail(content, oldBefore)) << "round " << round;
    }
}

// A PC that booted with a reset clock reads before the time server sets it: its rows,
// dated years back, stand among the recent ones. The view file holds the output file from
// the first line really within the window, wherever such a block stands, and the same
// file read again after a run added lines gives the same answer.
struct OutOfOrderCase {
    const char *what;
    QList<int> days;          // days ago of each block of 200 lines; -1 is 1.1.2000
    int firstRecentBlock;     // where the view file starts
};

TEST_F(RecentDaysTest, ABlockOfOldDatesAnywhereKeepsTheWholeWindow)
{
    // With 7 days at midnight of 15.1.2026 the bound is 8.1.2026: 8 days ago is old and 6 days ago
    // is recent. In {9, 3, 2, 8, 1, 0} the view starts at block 1 and keeps the later 8-day block;
    // in {10, 9, 8, -1} it starts at block 4, past the end, so it is empty.
    const OutOfOrderCase cases[] = {
        {"old block before the window", {-1, 6, 5, 4, 3, 2, 1, 0}, 1},
        {"old block inside the window", {10, 9, 8, 6, 5, 4, 3, -1, 2, 1, 0}, 3},
        {"old block after the window", {10, 9, 8, 6, 5, 4, 3, 2, 1, 0, -1}, 3},
        {"old block at the window's start", {10, 9, -1, 6, 5, 4, 3, 2, 1, 0}, 3},
        {"recent block before older days", {9, 3, 2, 8, 1, 0}, 1},
        {"only an old block after old days", {10, 9, 8, -1}, 4},
    };
    for (const OutOfOrderCase &c : cases) {
        QList<QByteArray> blocks;
        int serial = 0;
        for (int daysAgo : c.days) {
            QByteArray block;
            for (int i = 0; i < 200; ++i, ++serial) {
                block += daysAgo < 0 ? RecordFiles::RecordLine(row("Energy", QString::number(serial), "1.1.2000"))
                                     : datedLine(daysAgo, serial);
            }
            blocks << block;
        }
        QByteArray expected;
        for (int b = c.firstRecentBlock; b < blocks.size(); ++b)
            expected += blocks[b];
        const QByteArray content = blocks.join();
        EXPECT_EQ(copyRecent(content, 7), expected) << c.what;
        // The expected result is also checked against the forward scan, so the table cannot drift
        // from what a line-by-line walk gives.
        EXPECT_EQ(expected, forwardScanTail(content, ToDateTimeNumber(clock.now()) - 7)) << c.what;

        // A run appends today's lines: the view file gets them, and keeps its start.
        const QByteArray today = datedLine(0, serial);
        ASSERT_TRUE(AppendFileBytes(out(), today));
        EXPECT_TRUE(files.CopyRecentDays(out(), view(), 7));
        // After the file grew, the view keeps the same start and adds the new line.
        EXPECT_EQ(ReadFileBytes(view()), expected + today) << c.what;
    }
}

// A failing output file is said in the station log when it starts, with the lines that
// wait, and when it ends, with the lines written late; the runs between only show it.
TEST_F(RecordFilesTest, AFailingOutputFileIsLoggedWhenItStartsAndWhenItEnds)
{
    ASSERT_TRUE(MakeFifo(out()));
    for (int run = 1; run <= 3; ++run) {
        ASSERT_TRUE(FinishesWithin(5000, {out()}, [&]() {
            EXPECT_FALSE(files.WriteOutputFile({row("Energy", QString::number(run))}, out(), false));
        }));
        // The count in the status grows with each run: 1, 2, 3.
        EXPECT_EQ(ui.status(), QString("Not a regular file: %1 (%2 record lines wait for the next write)")
                                   .arg(out())
                                   .arg(run));
    }
    // Only the first failing run reaches the station log, with the count of that time.
    EXPECT_EQ(ui.stationLogLines,
              QStringList("Not a regular file: " + out() + " (1 record lines wait for the next write)"));
    ASSERT_TRUE(QFile::remove(out()));
    ASSERT_TRUE(files.WriteOutputFile({row("Energy", "4")}, out(), false));
    // Once the pipe is gone, the three waiting lines come before the fourth run's line.
    EXPECT_EQ(ReadFileBytes(out()), line("Energy", "1") + line("Energy", "2") + line("Energy", "3")
                                  + line("Energy", "4"));
    EXPECT_EQ(ui.stationLogLines.size(), 2);
    EXPECT_EQ(ui.stationLogLines.value(1), "3 held-back record lines written late to the output file: " + out());
    ASSERT_TRUE(files.WriteOutputFile({row("Energy", "5")}, out(), false));
    EXPECT_EQ(ui.stationLogLines.size(), 2) << "a run that writes as it should says nothing";
}

TEST_F(RecordFilesTest, WriteRunFilesWritesOutputThenViewAndKeepsAFailureVisible)
{
    StationConfiguration config;
    config.OutputFile = out();
    config.ViewFile = view();
    config.HistoryDays = -1;
    // WriteRunFiles writes the output file and then copies it whole to the view file.
    ASSERT_TRUE(files.WriteRunFiles({row("Energy", "1")}, config));
    EXPECT_EQ(ReadFileBytes(view()), line("Energy", "1"));
    EXPECT_EQ(ui.status(), TranslateEllipsis("Done"));

    config.OutputFile = data.path("nowhere/sum.csv");
    EXPECT_FALSE(files.WriteRunFiles({row("Energy", "2")}, config));
    // A failed output keeps its failure text in the status rather than "Done", and the view keeps
    // the first run's content.
    EXPECT_EQ(ui.status(), files.OutputFailureText());
    EXPECT_EQ(ReadFileBytes(view()), line("Energy", "1"));
}

TEST_F(RecordFilesTest, GridSnapshotHoldsHeaderAndRowsWithTabsAndLf)
{
    const QString path = data.path("Tallymere.tmp");
    ReadoutRow r = row("Energy", "1.5");
    r.NetName = "A\tB";
    // No path is given here, yet the file is read back from Tallymere.tmp in the data folder.
    ASSERT_TRUE(files.SaveGridSnapshot({"Identification", "Name of net", "Name of device", "Serial number",
                                        "Variable", "Value", "Unit", "Type", "Date", "Time"},
                                       {r, ReadoutRow()}));
    // Three lines: the header and the two rows.
    EXPECT_EQ(files.SnapshotRowCount, 3);
    // A tab inside a field becomes a space, lines end in LF only, and an empty row still gives
    // nine tabs.
    EXPECT_EQ(ReadFileBytes(path),
              QByteArray("Identification\tName of net\tName of device\tSerial number\tVariable\tValue\t"
                         "Unit\tType\tDate\tTime\n"
                         "00101201\tA B\tHeat meter\t12345678\tEnergy\t1.5\tkWh\tHeat\t15.1.2026\t10:00:00\n"
                         "\t\t\t\t\t\t\t\t\t\n"));
    // A folder that does not exist makes the snapshot fail.
    EXPECT_FALSE(files.SaveGridSnapshot({}, {}, data.path("missing/Tallymere.tmp")));
}

}  // namespace

namespace {

// The whole end of a run on the real clock: two runs a second apart append to the output
// file; the view file keeps the last two days (so the test holds across midnight too).
TEST(RecordFilesRealClock, TwoRunsAppendAndTheViewKeepsTheRecentDays)
{
    TempDataFolder data;
    RecordingStationUi ui;
    RecordFiles files(&ui);
    StationConfiguration config;
    config.OutputFile = data.path("sum.csv");
    config.ViewFile = data.path("sumview.csv");
    config.HistoryDays = 2;
    // 400 days before 15.1.2026, which lies outside any two-day window around a later real date.
    const QByteArray lastYear = datedLine(400, 1);
    ASSERT_TRUE(WriteFileBytes(config.OutputFile, lastYear));

    QByteArray expected;
    for (int run = 0; run < 2; ++run) {
        // A real one-second sleep between runs, so the two rows carry different times.
        if (run > 0)
            AppClock().sleepMs(1000);
        const DateTimeTexts now = NowTexts();
        const ReadoutRows rows{row("Energy", QString::number(run), now.date, now.time)};
        ASSERT_TRUE(files.WriteRunFiles(rows, config));
        expected += RecordFiles::RecordLine(rows[0]);
    }
    EXPECT_EQ(ReadFileBytes(config.OutputFile), lastYear + expected);
    // The view holds both runs' rows but not last year's line.
    EXPECT_EQ(ReadFileBytes(config.ViewFile), expected);
    EXPECT_EQ(ui.status(), TranslateEllipsis("Done"));
}

}  // namespace
