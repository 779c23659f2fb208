// The viewer's settings file: defaults, dates in every form it may hold, the data file.
#include "viewer/core/viewer_settings.h"

#include "common/folders.h"
#include "common/format_settings.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "support/environment_scope.h"
#include "support/qt_print.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

using namespace test_support;
using namespace viewer_core;

namespace {

// Sets the system's date form for one test and puts the old one back.
class DateFormatScope {
public:
    // Copies the whole FormatSettings before changing two of its fields, so the destructor
    // restores every field.
    explicit DateFormatScope(const QString &format, QChar separator) : m_old(AppFormat())
    {
        AppFormat().ShortDateFormat = format;
        AppFormat().DateSeparator = separator;
    }
    // Runs on every exit from the test body, including an ASSERT that returns early, so later
    // tests see the system's own form.
    ~DateFormatScope() { AppFormat() = m_old; }

private:
    FormatSettings m_old;
};

}  // namespace

TEST(ViewerSettings, NoFileGivesTheDefaults)
{
    TempDataFolder folder;
    const auto ini = OpenViewerSettings();
    EXPECT_EQ(ini->FileName(), folder.path("Corvelle.ini"));
    // The two dates are the picker's. With no file, From is 1.1.2010 rather than the first date
    // passed, while To takes the second.
    const ViewerSettingsValues v = ReadViewerSettings(*ini, QDate(2014, 6, 23), QDate(2020, 12, 31));
    EXPECT_EQ(v.Language, SystemLanguage());
    EXPECT_EQ(v.Left, 32);
    EXPECT_EQ(v.Top, 32);
    EXPECT_EQ(v.Width, 774);
    EXPECT_EQ(v.Height, 658);
    EXPECT_FALSE(v.InitMax);
    EXPECT_EQ(v.From, QDate(2010, 1, 1));
    EXPECT_EQ(v.To, QDate(2020, 12, 31));
    // With no [Records] key, the record file is sumview.csv in the data folder.
    EXPECT_EQ(v.ConfiguredFile, folder.path("sumview.csv"));
}

// A fresh installation (no Language key) follows the system's locale; a stored choice wins.
TEST(ViewerSettings, LanguageOfAFreshInstallationFollowsTheSystem)
{
    // Saves LC_ALL and puts it back afterwards, because every case overwrites it with qputenv.
    const EnvironmentScope lcAll("LC_ALL");
    // Empty text means no Language key, so the Czech locale gives 1 and the C locale gives 0. A
    // stored key wins over either locale.
    const struct { const char *text; const char *locale; int language; } cases[] = {
        {"", "cs_CZ.UTF-8", 1},
        {"", "C.UTF-8", 0},
        {"[Options]\nLanguage=0\n", "cs_CZ.UTF-8", 0},
        {"[Options]\nLanguage=1\n", "de_DE.UTF-8", 1},
    };
    for (const auto &c : cases) {
        qputenv("LC_ALL", c.locale);
        IniFile ini;
        ini.SetText(QString::fromLatin1(c.text));
        EXPECT_EQ(ReadViewerSettings(ini, QDate(), QDate()).Language, c.language) << c.text << c.locale;
    }
}

TEST(ViewerSettings, WrittenValuesReadBackAfterALocaleChange)
{
    TempDataFolder folder;
    ViewerSettingsValues written;
    written.Language = 1;
    written.Left = 100;
    written.Top = 50;
    written.Width = 900;
    written.Height = 700;
    written.InitMax = true;
    written.From = QDate(2019, 3, 5);
    written.To = QDate(2021, 11, 30);
    {
        // Written under a US short date form, the file still holds day.month.year. That lets the
        // second read under a German form recover the same dates.
        DateFormatScope us(QStringLiteral("M/d/yy"), '/');
        auto ini = OpenViewerSettings();
        WriteViewerSettings(*ini, written);
        // The second OpenViewerSettings below must read what this wrote to disk, not an object
        // held in memory.
        ASSERT_TRUE(ini->UpdateFile());
        EXPECT_EQ(ini->ReadString("Date", "From", ""), "5.3.2019");
    }
    DateFormatScope german(QStringLiteral("dd.MM.yyyy"), '.');
    const auto ini = OpenViewerSettings();
    const ViewerSettingsValues v = ReadViewerSettings(*ini, QDate(), QDate());
    EXPECT_EQ(v.Language, 1);
    EXPECT_EQ(v.Left, 100);
    EXPECT_EQ(v.Top, 50);
    EXPECT_EQ(v.Width, 900);
    EXPECT_EQ(v.Height, 700);
    EXPECT_TRUE(v.InitMax);
    EXPECT_EQ(v.From, QDate(2019, 3, 5));
    EXPECT_EQ(v.To, QDate(2021, 11, 30));
}

TEST(ViewerSettings, DatesReadWithEitherSeparator)
{
    struct Case { const char *format; char separator; const char *text; QDate expected; };
    // The dotted file form is tried first and reads even where the system uses slashes. The slash
    // form with spaces after each separator is still accepted. An impossible day or non-date text
    // gives an invalid QDate.
    const Case cases[] = {
        {"d/M/yyyy", '/', "5.3.2019", QDate(2019, 3, 5)},     // the file's own form first
        {"d/M/yyyy", '/', "5/3/2019", QDate(2019, 3, 5)},     // the system's form
        {"M/d/yyyy", '/', "3/5/2019", QDate(2019, 3, 5)},
        {"d.M.yyyy", '.', "1/ 1/ 2010", QDate(2010, 1, 1)},   // the old slash fallback
        {"d/M/yyyy", '/', "31/ 12/ 2020", QDate(2020, 12, 31)},
        {"yyyy-MM-dd", '-', "2019-03-05", QDate(2019, 3, 5)},
        {"d.M.yyyy", '.', "31.2.2019", QDate()},              // no such day
        {"d.M.yyyy", '.', "soon", QDate()},
        {"d.M.yyyy", '.', "", QDate()},
    };
    for (const Case &c : cases) {
        DateFormatScope scope(QString::fromLatin1(c.format), QChar::fromLatin1(c.separator));
        EXPECT_EQ(ParseSettingsDate(QString::fromLatin1(c.text)), c.expected) << c.format << " " << c.text;
    }
}

TEST(ViewerSettings, UnreadableDateKeepsThePickersDate)
{
    TempDataFolder folder;
    IniFile ini;
    ini.SetText("[Date]\nFrom=garbage\nTo=2.2.2022\n[Window]\nWidth=wide\n");
    // An unreadable From keeps the picker's first date while a readable To is still used. A
    // non-numeric Width falls back to its default.
    const ViewerSettingsValues v = ReadViewerSettings(ini, QDate(2014, 6, 23), QDate(2020, 12, 31));
    EXPECT_EQ(v.From, QDate(2014, 6, 23));
    EXPECT_EQ(v.To, QDate(2022, 2, 2));
    EXPECT_EQ(v.Width, 774);
    // The window starts the filter at the file's days instead, and says why.
    EXPECT_FALSE(v.DatesStored);
    // Only the key and value that failed are named, not the one that read.
    EXPECT_EQ(v.UnreadableDates, "From=garbage");
}

// A stored filter is used only when both its dates read; one that cannot be read (an
// impossible day, a file cut after From or inside To) leaves the filter to the file's
// days, as no dates do, with a note naming what could not be read.
TEST(ViewerSettings, StoredDatesAreUsedOnlyWhenBothRead)
{
    TempDataFolder folder;
    // A missing key is named bare ("To"), an unreadable one as key=value, and several are joined
    // by ", ". With no [Date] section the filter is also not stored, but nothing is named and no
    // note is made.
    const struct { const char *text; bool stored; const char *unreadable; } cases[] = {
        {"", false, ""},
        {"[Date]\nFrom=1.2.2026\nTo=3.2.2026\n", true, ""},
        {"[Date]\nFrom=31.2.2026\nTo=3.3.2026\n", false, "From=31.2.2026"},
        {"[Date]\nFrom=1.2.2026\n", false, "To"},
        {"[Date]\nFrom=1.2.2026\nTo=3.", false, "To=3."},
        {"[Date]\nTo=3.3.2026\n", false, "From"},
        {"[Date]\nFrom=\nTo=\n", false, "From=, To="},
    };
    for (const auto &c : cases) {
        IniFile ini;
        ini.SetText(QString::fromLatin1(c.text));
        const ViewerSettingsValues v = ReadViewerSettings(ini, QDate(2014, 6, 23), QDate(2020, 12, 31));
        EXPECT_EQ(v.DatesStored, c.stored) << c.text;
        EXPECT_EQ(v.UnreadableDates, c.unreadable) << c.text;
        const QString note = UnreadableDatesNote(v);
        if (*c.unreadable) {
            EXPECT_EQ(note, QString("The time filter in Corvelle.ini cannot be read (") + c.unreadable
                                + "): the filter shows the file's first and last day");
        } else {
            EXPECT_TRUE(note.isEmpty()) << c.text;
        }
    }
}

TEST(ViewerSettings, AWindowFarOffTheScreensIsBroughtOntoOne)
{
    const QList<QRect> one = {QRect(0, 0, 1920, 1080)};
    const QList<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // A window still partly on a screen keeps its place. One far off is moved so it fits: for
    // 8000,8000 it lands at 1920-774 = 1146 and 1080-658 = 422. One larger than the screen is
    // shrunk to it. With no screen known, the rectangle is returned unchanged.
    const struct { const char *what; QList<QRect> screens; QRect wanted; QRect placed; } cases[] = {
        {"on the screen", one, QRect(32, 32, 774, 658), QRect(32, 32, 774, 658)},
        {"half off to the left", one, QRect(-387, 32, 774, 658), QRect(-387, 32, 774, 658)},
        {"on the second screen", two, QRect(2000, 100, 774, 658), QRect(2000, 100, 774, 658)},
        {"far to the left", one, QRect(-8000, 32, 774, 658), QRect(0, 32, 774, 658)},
        {"far to the right and down", one, QRect(8000, 8000, 774, 658), QRect(1146, 422, 774, 658)},
        {"a corner of it on the screen", one, QRect(1900, 100, 774, 658), QRect(1146, 100, 774, 658)},
        {"title bar above the screen", one, QRect(100, -500, 774, 658), QRect(100, 0, 774, 658)},
        {"above the second screen", two, QRect(2500, -2000, 774, 658), QRect(1146, 0, 774, 658)},
        {"larger than the screen and off it", one, QRect(5000, 0, 3000, 2000), QRect(0, 0, 1920, 1080)},
        {"no screen known", {}, QRect(-8000, 32, 774, 658), QRect(-8000, 32, 774, 658)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeepOnScreens(c.wanted, c.screens), c.placed) << c.what;
}

TEST(ViewerSettings, RecordsFileBareNameLiesInTheDataFolder)
{
    TempDataFolder folder;
    struct Case { const char *value; QString expected; };
    // Only a bare file name is joined to the data folder. An absolute Unix path, a relative path
    // with a folder and a Windows drive path come back as written.
    const Case cases[] = {
        {"other.csv", folder.path("other.csv")},
        {"/var/data/sum.csv", "/var/data/sum.csv"},
        {"sub/sum.csv", "sub/sum.csv"},
        {"C:\\data\\sum.csv", "C:\\data\\sum.csv"},
    };
    for (const Case &c : cases) {
        IniFile ini;
        ini.SetText(QStringLiteral("[Records]\nFile=") + QString::fromLatin1(c.value) + "\n");
        EXPECT_EQ(ReadViewerSettings(ini, QDate(), QDate()).ConfiguredFile, c.expected) << c.value;
    }
}

TEST(ViewerSettings, DotsToSlashes)
{
    // Each dot becomes a slash, a trailing one too. Text without dots passes through.
    EXPECT_EQ(DotsToSlashes("1.1.2010."), "1/1/2010/");
    EXPECT_EQ(DotsToSlashes(""), "");
    EXPECT_EQ(DotsToSlashes("a b"), "a b");
}
