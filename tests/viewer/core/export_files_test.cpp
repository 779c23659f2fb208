/*
 * Checks the export helpers that need no grid. These are file names made from titles, adding an
 * extension only when the final suffix is missing, telling numbers from text under either decimal
 * separator, and rewriting decimal separators. It also checks a staged file that reaches its
 * target only on commit. Each test calls the helpers directly with literal inputs, and only the
 * staged-file test touches the disk, inside a temporary directory.
 */
#include "viewer/core/export_files.h"
#include "common/format_settings.h"
#include "support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

using namespace viewer_core;

namespace {

TEST(ExportFiles, FileNameFromTitleTrimsAndJoinsWords)
{
    EXPECT_EQ(FileNameFromTitle("  Net 1 Device 2 "), "Net_1_Device_2");
    // A control character counts like whitespace: it is trimmed, so only "A" is left.
    EXPECT_EQ(FileNameFromTitle("\tA\x01"), "A");
    // A slash becomes an underscore like a space does, so the name cannot reach into another
    // folder.
    EXPECT_EQ(FileNameFromTitle("Hall 2/3"), "Hall_2_3");
    EXPECT_EQ(FileNameFromTitle(""), "");
}

TEST(ExportFiles, ExtensionIsJudgedByTheFinalSuffixWithoutCase)
{
    const QStringList xls = {"xls", "xlsx"};
    // Only the suffix after the last dot of the file name counts, compared without case.
    // "report.xls.bak" therefore gets ".xls" added, a dot in a folder name is ignored, and
    // "/d/.xls" is treated as having no suffix.
    struct Case { const char *in; const char *out; } cases[] = {
        {"/d/report", "/d/report.xls"},
        {"/d/report.XLS", "/d/report.XLS"},
        {"/d/report.xlsx", "/d/report.xlsx"},
        {"/d/report.Xlsx", "/d/report.Xlsx"},
        {"/d/report.xls.bak", "/d/report.xls.bak.xls"},
        {"/d/my.xls folder/report", "/d/my.xls folder/report.xls"},
        {"/d/.xls", "/d/.xls.xls"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompleteExportName(c.in, xls), QString(c.out)) << c.in;
    EXPECT_EQ(CompleteExportName("/d/page.HTM", {"htm", "html"}), "/d/page.HTM");
    // With no accepted suffix, the first extension in the list is the one added, so "htm" and not
    // "html".
    EXPECT_EQ(CompleteExportName("/d/page", {"htm", "html"}), "/d/page.htm");
}

struct NumberCase {
    const char *text;
    bool number;
    double value;
};

// The same texts give the same cells whatever the system's decimal separator is.
TEST(ExportFiles, CellsAreNumbersOrTextUnderBothSeparators)
{
    // Leading zeros ("00012345", "-007"), digit grouping, dates, times, units, inf, nan and an
    // overflowing exponent all stay text. Surrounding spaces are allowed.
    const NumberCase cases[] = {
        {"12.5", true, 12.5},      {"12,5", true, 12.5},     {"NODATA", false, 0},
        {"5.3.2019", false, 0},    {"12:00:00", false, 0},   {"00012345", false, 0},
        {"-0.5", true, -0.5},      {"1e3", true, 1000},      {"0", true, 0},
        {"0.25", true, 0.25},      {"-007", false, 0},       {"", false, 0},
        {"1,234.5", false, 0},     {"inf", false, 0},        {"nan", false, 0},
        {"1e999", false, 0},       {" 42 ", true, 42},       {"12 kWh", false, 0},
    };
    // Every case expects the same result under both separators, so "12,5" and "12.5" must both
    // parse as 12.5 whatever the system uses.
    for (const QChar separator : {QChar('.'), QChar(',')}) {
        for (const NumberCase &c : cases) {
            // ok starts true, so a case that expects text proves that the parser itself clears it.
            bool ok = true;
            const double value = ParseCellNumber(QString::fromUtf8(c.text), ok, separator);
            EXPECT_EQ(ok, c.number) << c.text << " with " << separator.toLatin1();
            if (c.number) {
                EXPECT_DOUBLE_EQ(value, c.value) << c.text;
            }
        }
    }
}

TEST(ExportFiles, FixDecimalPointFollowsTheSystemSeparator)
{
    EXPECT_EQ(FixDecimalPoint("1.5", ','), "1,5");
    EXPECT_EQ(FixDecimalPoint("1,5", ','), "1,5");
    EXPECT_EQ(FixDecimalPoint("1.5", '.'), "1.5");
    // Text that is not a number keeps its points even when the separator is a comma.
    EXPECT_EQ(FixDecimalPoint("NODATA", ','), "NODATA");
    EXPECT_EQ(FixDecimalPoint("5.3.2019", '.'), "5,3,2019");
}

TEST(ExportFiles, SystemDecimalTextConvertsNumbersBothWays)
{
    // Only text that parses as a whole number is rewritten. "00042", the date and "1,234.5" come
    // back unchanged, and an exponent keeps its form ("1,5e3").
    const struct { const char *text; char separator; const char *expected; } cases[] = {
        {"1.5", ',', "1,5"},
        {"1,5", ',', "1,5"},
        {"1,5", '.', "1.5"},
        {"1.5", '.', "1.5"},
        {"-1234.567", ',', "-1234,567"},
        {"-0,25", '.', "-0.25"},
        {"1.5e3", ',', "1,5e3"},
        {"00042", ',', "00042"},
        {"NODATA", ',', "NODATA"},
        {"NODATA", '.', "NODATA"},
        {"5.3.2019", ',', "5.3.2019"},   // no number: as it is
        {"1,234.5", '.', "1,234.5"},
        {"", ',', ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SystemDecimalText(c.text, QChar::fromLatin1(c.separator)), c.expected) << c.text << " " << c.separator;
}

TEST(ExportFiles, StagedFileAppearsOnlyOnCommit)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("out.txt");
    {
        // The data goes to tempPath(). When the scope ends without commit, the target must not
        // exist and no hidden temporary file may remain.
        StagedFile staged(target);
        ASSERT_TRUE(staged.isValid());
        QFile f(staged.tempPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half");
    }
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    {
        StagedFile staged(target);
        QFile f(staged.tempPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("whole");
        f.close();
        // commit() puts the closed temporary file in place of the target, and after that the
        // target holds the whole content.
        ASSERT_TRUE(staged.commit());
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "whole");
}

}  // namespace
