// The reading settings: the dialog's defaults, the saved keys and the checks on Apply.
#include "station/config/record_settings.h"

#include "config_fixture.h"

using namespace station_config;

using config_test::SettingsFixture;

namespace {

// Only an [Options] section exists, so every value must come from the fallbacks that
// LoadRecordSettings uses when [Record] is missing.
TEST_F(SettingsFixture, WithoutSectionRecordTheDialogsDefaultsShow)
{
    load("[Options]\r\n");
    const RecordSettings s = LoadRecordSettings(*ini);
    EXPECT_TRUE(s.IsPeriod);
    EXPECT_EQ(s.Period, "01:00:00");
    EXPECT_EQ(s.Points, "12:00:00");
    EXPECT_EQ(s.File, "sum.csv");
    EXPECT_EQ(s.FileView, "sumview.csv");
    EXPECT_FALSE(s.Overwrite);
    EXPECT_FALSE(s.ExtendedReadingMenu);
    EXPECT_FALSE(s.EnableAlarms);
}

TEST_F(SettingsFixture, SaveWritesEveryKey)
{
    // Reading IsPeriod=0 first shows that the section is read. The save must then also write keys
    // that the file never had, such as Points and Overwrite.
    load("[Record]\r\nIsPeriod=0\r\n");
    RecordSettings s = LoadRecordSettings(*ini);
    EXPECT_FALSE(s.IsPeriod);
    s.IsPeriod = true;
    s.Period = "1:30:00";
    s.EnableAlarms = true;
    s.File = "/tmp/out.csv";
    ASSERT_TRUE(SaveRecordSettings(*ini, s));
    // A fresh IniFile on the same path checks what reached the disk, not the object in memory.
    IniFile disk(folder.path("Tallymere.ini"));
    EXPECT_EQ(disk.ReadString("Record", "Period", ""), "1:30:00");
    EXPECT_EQ(disk.ReadString("Record", "IsPeriod", ""), "1");
    EXPECT_EQ(disk.ReadString("Record", "Points", ""), "12:00:00");
    EXPECT_EQ(disk.ReadString("Record", "File", ""), "/tmp/out.csv");
    EXPECT_EQ(disk.ReadString("Record", "Overwrite", ""), "0");
    // EnableAlarms is saved under [Options], not [Record], and flags are written as "1" or "0".
    EXPECT_EQ(disk.ReadString("Options", "EnableAlarms", ""), "1");
}

// One table row: the inputs, the field expected to be reported bad, and the point count expected
// when the check passes.
struct CheckCase {
    bool isPeriod;
    const char *period;
    const char *points;
    RecordSettingsCheck::Field bad;
    int pointCount;
};

class ReadingSettingsCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ReadingSettingsCheck, PeriodAsTheSchedulerReadsItAndStrictPoints)
{
    const CheckCase &c = GetParam();
    RecordSettings s;
    s.IsPeriod = c.isPeriod;
    s.Period = c.period;
    s.Points = c.points;
    const RecordSettingsCheck check = CheckRecordSettings(s);
    // The streamed period and points name the failing row in the test output.
    EXPECT_EQ(check.badField, c.bad) << c.period << " / " << c.points;
    // Rejected rows are not compared on pointCount, so their 0 is only filler.
    if (check.ok()) {
        EXPECT_EQ(check.pointCount, c.pointCount);
    }
}

using F = RecordSettingsCheck::Field;
// In period mode Points is ignored, so "x" passes. A period may be short like 0:15 and may be up
// to 24:00:00, but not zero or minute 60. In points mode Period is ignored. Points must be full
// times separated by spaces, commas, semicolons or tabs, so "12:00" and "12:5:00" fail.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadingSettingsCheck,
    ::testing::Values(CheckCase{true, "01:00:00", "", F::None, 0}, CheckCase{true, "1:30:00", "x", F::None, 0},
                      CheckCase{true, "0:15", "", F::None, 0}, CheckCase{true, "24:00:00", "", F::None, 0},
                      CheckCase{true, "23:59:59", "", F::None, 0}, CheckCase{true, "00:00:00", "", F::Period, 0},
                      CheckCase{true, "1.1.2020", "", F::Period, 0}, CheckCase{true, "24:00:01", "", F::Period, 0},
                      CheckCase{true, "25:00:00", "", F::Period, 0}, CheckCase{true, "1:60:00", "", F::Period, 0},
                      CheckCase{true, "", "", F::Period, 0}, CheckCase{true, "abc", "", F::Period, 0},
                      CheckCase{false, "", "06:00:00 18:00:00", F::None, 2},
                      CheckCase{false, "x", "6:00:00;12:30:00,\t23:59:59", F::None, 3},
                      CheckCase{false, "", "", F::Points, 0}, CheckCase{false, "", " ,; ", F::Points, 0},
                      CheckCase{false, "", "06:00:00 25:00:00", F::Points, 0},
                      CheckCase{false, "", "8", F::Points, 0}, CheckCase{false, "", "ab:cd:ef", F::Points, 0},
                      CheckCase{false, "", "12:00", F::Points, 0}, CheckCase{false, "", "12:5:00", F::Points, 0}));

}  // namespace
