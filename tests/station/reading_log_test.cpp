/*
 * Tests ReadingLog, the reading log of a net. FileName builds the file name from the net number,
 * and OpenNetLog truncates and opens the file. WriteLog stamps each line with date and time in the
 * AppFormat formats, two spaces, the text and CRLF, in UTF-8, and CloseNetLog ends the log. A path
 * that is not a regular file is refused without blocking. The lines lost meanwhile are counted and
 * reported once per opened log through LossReporter. AppendStationLog adds stamped lines to
 * logReadingNet0.txt in the data folder.
 */
#include "station/reading_log.h"

#include "common/format_settings.h"
#include "fast_clock.h"
#include "hang_guard.h"
#include "temp_data_folder.h"
#include "unreadable_files.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace test_support;
using namespace station;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing file reads as a marker, so a comparison with an expected empty content cannot pass
    // by accident.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(ReadingLog, FileNameHasNoLeadingZeros)
{
    EXPECT_EQ(ReadingLog::FileName(1), "logReadingNet1.txt");
    EXPECT_EQ(ReadingLog::FileName(17), "logReadingNet17.txt");
    EXPECT_EQ(ReadingLog::FileName(0), "logReadingNet0.txt");
}

class ReadingLogTest : public ::testing::Test {
protected:
    TempDataFolder folder;
    FastClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7))};
};

TEST_F(ReadingLogTest, LinesAreStampedAndEndInCrLf)
{
    const QString path = folder.path(ReadingLog::FileName(3));
    {
        // The log ends with this scope, before the file is read.
        ReadingLog log;
        ASSERT_TRUE(log.OpenNetLog(path));
        log.WriteLog("Version: 1.0.0");
        clock.advance(2000);
        // "%" and "%s" are written as they are, not taken as format directives.
        log.WriteLog("100% done, %s stays");
        // Non-ASCII text is written as UTF-8 bytes.
        log.WriteLog(QString::fromUtf8("Síť"));
    }
    EXPECT_EQ(readAll(path), QByteArray("1.3.2026 09:05:07  Version: 1.0.0\r\n"
                                        "1.3.2026 09:05:09  100% done, %s stays\r\n"
                                        "1.3.2026 09:05:09  S\xc3\xad\xc5\xa5\r\n"));
}

TEST_F(ReadingLogTest, EachRunRewritesTheFile)
{
    const QString path = folder.path(ReadingLog::FileName(1));
    ReadingLog log;
    ASSERT_TRUE(log.OpenNetLog(path));
    log.WriteLog("first run");
    // Reopening truncates the file, so only the second run's line remains.
    ASSERT_TRUE(log.OpenNetLog(path));   // closes the first one
    log.WriteLog("second run");
    log.CloseNetLog();
    EXPECT_FALSE(log.isOpen());
    log.WriteLog("after closing");       // goes nowhere
    EXPECT_EQ(readAll(path), QByteArray("1.3.2026 09:05:07  second run\r\n"));
}

// A named pipe where a log should be would hold the readout in open() until something
// reads it: the log is refused at once and its lines go nowhere.
TEST_F(ReadingLogTest, ANamedPipeIsNoLog)
{
    const QString path = folder.path(ReadingLog::FileName(1));
    ASSERT_TRUE(MakeFifo(path));
    ReadingLog log;
    bool opened = true;
    // FinishesWithin fails the test if opening the pipe blocks.
    ASSERT_TRUE(FinishesWithin(5000, {path}, [&]() {
        opened = log.OpenNetLog(path);
        log.WriteLog("nowhere");
        // AppendToLog must refuse the pipe as well; "|| opened" keeps any earlier success visible.
        opened = log.AppendToLog(path) || opened;
    }));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(log.isOpen());
}

// The lines a log could not take are counted and said once per opened log, with the reason,
// when it is closed (the readout puts that in the status bar and the station log).
TEST_F(ReadingLogTest, LostLinesAreSaidWithTheirCount)
{
    const QString path = folder.path(ReadingLog::FileName(1));
    ASSERT_TRUE(MakeFifo(path));
    ReadingLog log;
    QStringList said;
    // Collects each loss message in place of the status bar and the station log.
    log.LossReporter = [&said](const QString &text) { said << text; };
    ASSERT_TRUE(FinishesWithin(5000, {path}, [&]() {
        for (int run = 0; run < 3; ++run) {
            log.OpenNetLog(path);
            // Run r writes r+1 lines, so the three reports carry the counts 1, 2 and 3.
            for (int line = 0; line <= run; ++line)
                log.WriteLog("line");
            log.CloseNetLog();
            // The second close reports nothing again: each opened log is reported once.
            log.CloseNetLog();
        }
    }));
    const QString reason = " lines of the reading log were lost (Not a regular file: " + path + ")";
    EXPECT_EQ(said, (QStringList{"1" + reason, "2" + reason, "3" + reason}));

    QFile::remove(path);
    log.OpenNetLog(path);
    log.WriteLog("line");
    log.CloseNetLog();
    // Once the pipe is removed, opening creates a regular file and no line is lost.
    EXPECT_EQ(said.size(), 3) << "nothing lost once it is a file again";
}

TEST_F(ReadingLogTest, TheStationLogIsAddedTo)
{
    AppendStationLog("first");
    clock.advance(1000);
    AppendStationLog("second");
    EXPECT_EQ(StationLogPath(), folder.path("logReadingNet0.txt"));
    // Each call appends its own line with its own stamp, one second apart.
    EXPECT_EQ(readAll(StationLogPath()), QByteArray("1.3.2026 09:05:07  first\r\n1.3.2026 09:05:08  second\r\n"));
}

TEST_F(ReadingLogTest, UnwritableFolderDropsTheLines)
{
    ReadingLog log;
    EXPECT_FALSE(log.OpenNetLog(folder.path("no-such-folder/logReadingNet1.txt")));
    EXPECT_FALSE(log.isOpen());
    log.WriteLog("nowhere");
    // An empty path is refused as well.
    EXPECT_FALSE(log.OpenNetLog(QString()));
}

TEST_F(ReadingLogTest, UsesTheSystemDateAndTimeFormats)
{
    FormatSettings &format = AppFormat();
    const FormatSettings old = format;
    format.ShortDateFormat = "yyyy-MM-dd";
    // "h:mm:ss" drops the hour's leading zero, giving "9:05:07".
    format.LongTimeFormat = "h:mm:ss";
    const QString path = folder.path(ReadingLog::FileName(2));
    {
        ReadingLog log;
        ASSERT_TRUE(log.OpenNetLog(path));
        log.WriteLog("Net: 2");
    }
    // Restored before the check, so a failure cannot leave the shared formats changed.
    format = old;
    EXPECT_EQ(readAll(path), QByteArray("2026-03-01 9:05:07  Net: 2\r\n"));
}

} // namespace
