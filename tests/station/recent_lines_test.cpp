#include "station/recent_lines.h"

#include "station/date_texts.h"
#include "station_test_helpers.h"
#include "support/temp_data_folder.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace test_support;
using namespace station;

namespace {

QByteArray dated(const char *date, int serial)
{
    return QByteArray("00101201\tNet\tMeter\t12345678\tEnergy\t") + QByteArray::number(serial) + "\tkWh\tHeat\t"
           + date + "\t10:00:00\r\n";
}

QByteArray lines(const char *date, int count, int &serial)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += dated(date, serial++);
    return text;
}

class RecentLineIndexTest : public ::testing::Test {
protected:
    qint64 first(RecentLineIndex &index, double oldBefore)
    {
        RegularFile file;
        EXPECT_TRUE(file.open(path(), RegularFile::Read));
        return index.firstRecentLine(file, oldBefore);
    }
    QString path() const { return data.path("sum.csv"); }

    TempDataFolder data;
    const double june = ParseDateTimeText("1.6.2026");
};

// The station appends at every run: the index reads the file once, then only what was
// added, and still answers for any window (the clock may go back).
TEST_F(RecentLineIndexTest, AGrowingFileIsReadOnceAndThenOnlyItsNewLines)
{
    int serial = 0;
    const QByteArray may = lines("20.5.2026", 3000, serial);
    ASSERT_TRUE(WriteFileBytes(path(), may));
    RecentLineIndex index;
    EXPECT_EQ(first(index, june), may.size());
    EXPECT_EQ(index.lastScanBytes(), may.size());

    const QByteArray reset = lines("1.1.2000", 50, serial);
    const QByteArray june2 = lines("2.6.2026", 10, serial);
    ASSERT_TRUE(AppendFileBytes(path(), reset + june2));
    EXPECT_EQ(first(index, june), may.size() + reset.size());
    EXPECT_EQ(index.lastScanBytes(), reset.size() + june2.size());
    EXPECT_EQ(first(index, ParseDateTimeText("1.5.2026")), 0);
    EXPECT_EQ(index.lastScanBytes(), 0);

    // A line still being written is not indexed, but looked at; once whole it is indexed.
    const QByteArray june3 = dated("3.6.2026", serial++);
    ASSERT_TRUE(AppendFileBytes(path(), june3.left(60)));
    EXPECT_EQ(first(index, ParseDateTimeText("3.6.2026")), may.size() + reset.size() + june2.size());
    ASSERT_TRUE(AppendFileBytes(path(), june3.mid(60)));
    EXPECT_EQ(first(index, ParseDateTimeText("3.6.2026")), may.size() + reset.size() + june2.size());
}

// A file edited, cut or replaced since it was indexed is read anew.
TEST_F(RecentLineIndexTest, AFileChangedOtherwiseIsReadAnew)
{
    int serial = 0;
    const QByteArray may = lines("20.5.2026", 100, serial);
    const QByteArray before = may + lines("2.6.2026", 100, serial);
    ASSERT_TRUE(WriteFileBytes(path(), before));
    RecentLineIndex index;
    EXPECT_EQ(first(index, june), may.size());

    // The same size, the dates of the first half changed in place.
    QByteArray edited = before;
    edited.replace("20.5.2026", "21.6.2026");
    ASSERT_EQ(edited.size(), before.size());
    ASSERT_TRUE(WriteFileBytes(path(), edited));
    EXPECT_EQ(first(index, june), 0);
    EXPECT_EQ(index.lastScanBytes(), edited.size());

    // Cut back, then replaced by a new file under the name.
    ASSERT_TRUE(WriteFileBytes(path(), may));
    EXPECT_EQ(first(index, june), may.size());
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(WriteFileBytes(path(), lines("2.6.2026", 5, serial)));
    EXPECT_EQ(first(index, june), 0);
}

struct DayCase {
    const char *line;
    qint64 day;   // days after 1.6.2026, or UndatedLine
};

TEST(RecordLineDay, ReadsFieldNineUpToItsFirstBlank)
{
    const qint64 base = static_cast<qint64>(ParseDateTimeText("1.6.2026"));
    const DayCase cases[] = {
        {"1\t2\t3\t4\t5\t6\t7\t8\t1.6.2026\t10:00:00\r", 0},
        {"1\t2\t3\t4\t5\t6\t7\t8\t3.6.2026 23:59\t10:00:00", 2},
        {"1\t2\t3\t4\t5\t6\t7\t8\t03.06.2026", 2},
        {"1\t2\t3\t4\t5\t6\t7\t8\t\t10:00:00", UndatedLine},
        {"1\t2\t3\t4\t5\t6\t7\t8\t31.6.2026\t10:00:00", UndatedLine},
        {"1\t2\t3\t4\t5\t6\t1.6.2026\t10:00:00", UndatedLine},
        {"", UndatedLine},
    };
    for (const DayCase &c : cases) {
        const QByteArray line(c.line);
        const qint64 day = RecordLineDay(line.constData(), line.size());
        EXPECT_EQ(day == UndatedLine ? UndatedLine : day - base, c.day) << c.line;
    }
}

}  // namespace
