#include "common/lang.h"
#include "support/environment_scope.h"
#include "support/qt_print.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

// Writes each UTF-16 code unit low byte first, so 'A' (0x0041) becomes 41 00 and the byte-order
// mark U+FEFF becomes FF FE. The message files are expected in this form.
QByteArray utf16(const QString &text, bool bom = true)
{
    QByteArray out;
    const QString all = bom ? QString(QChar(0xFEFF)) + text : text;
    for (QChar c : all) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

QString fromUtf16(const QByteArray &bytes)
{
    QString s;
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        s += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return s;
}

// A language folder of its own: messages.ini with English and one test language.
class LangTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two languages. Files index 0 is messages_uk.txt, which loadLanguage fills with the
        // reference list of source texts. Index 1 is the test language's file.
        write("messages.ini", "[Main]\nTotal=2\n[Names]\n0=English\n1=Test\n[Files]\n"
                              "0=messages_uk.txt\n1=messages_xx.txt\n[Charsets]\n1=238\n");
        // The override must be set before LoadLanguageTable, or the table would be read from the
        // real language folder.
        SetLanguageFolderOverride(m_dir.path());
        CurrentLanguage = 0;
        LoadLanguageTable();
    }
    void TearDown() override
    {
        SetLanguageFolderOverride(QString());
        SetSpacedBothSides(false);
        CurrentLanguage = 0;
    }
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A null reference leaves any earlier messages_uk.txt in place. An empty but non-null string
    // would write a file holding only the byte-order mark.
    void loadLanguage(const QString &messages, const QString &reference = QString())
    {
        write("messages_xx.txt", utf16(messages));
        if (!reference.isNull())
            write("messages_uk.txt", utf16(reference));
        CurrentLanguage = 1;
        LoadMessages();
    }
    QString todo() const
    {
        QFile f(m_data.path("messages_xx.txt.todo"));
        return f.open(QIODevice::ReadOnly) ? fromUtf16(f.readAll()) : QString("<none>");
    }
    // The missing-texts file goes to the data folder: the program folder may be read-only.
    TempDataFolder m_data;
    QTemporaryDir m_dir;
};

}  // namespace

// The cases show the parsing rules. One character right after ";" is dropped if it is a tab, CR or
// space (so two spaces leave one). Tabs inside the text are removed. Lookup ignores case. The key
// keeps its trailing blank. All nine lines count, the empty text included.
TEST_F(LangTest, MessageFileEntriesAsTheyAreRead)
{
    loadLanguage("WARNING;Varování\r\n"
                 "Tabbed;\tS tabulátorem\r\n"
                 "Spaced;  dvě mezery\r\n"
                 "Cr;\rpo CR\r\n"
                 "Key ;s mezerou\r\n"
                 "Empty;\r\n"
                 "Joined;\nspojeno\r\n"
                 "Next;dál\r\n"
                 "Inner;a\tb\r\n");
    struct Case { const char *source; QString expected; };
    const Case cases[] = {
        {"Warning", QString::fromUtf8("Varování")},
        {"wArNiNg", QString::fromUtf8("Varování")},
        {"Tabbed", QString::fromUtf8("S tabulátorem")},
        {"Spaced", QString::fromUtf8(" dvě mezery")},
        {"Cr", QString::fromUtf8("po CR")},
        {"Key", "Key"},                    // the blank before ";" belongs to the key
        {"Key ", "s mezerou"},
        {"Empty", ""},
        {"Joined", QString::fromUtf8("\nspojeno")},   // an LF right after ";" starts the text
        {"Inner", "ab"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Translate(c.source), c.expected) << c.source;
    EXPECT_EQ(MessageCount, 9);
}

// Only the first 999 lines are kept, k0 to k998. k999 is not in the table, so Translate returns
// its source text.
TEST_F(LangTest, TableHoldsAtMost999Entries)
{
    QString text;
    for (int i = 0; i < 1200; ++i)
        text += QString("k%1;t%1\r\n").arg(i);
    loadLanguage(text);
    EXPECT_EQ(MessageCount, 999);
    EXPECT_EQ(Translate("k998"), "t998");
    EXPECT_EQ(Translate("k999"), "k999");
}

// At load, the reference text missing from the language file is written once. A text looked up at
// run time is appended once, although it is translated three times. Entries end in ";\t" and LF.
// The file is UTF-16 little-endian with a mark, in the data folder only.
TEST_F(LangTest, MissingTextsAreWrittenOncePerTable)
{
    loadLanguage("Known;Známý\r\n", "Known;\t\r\nFrom reference;\t\r\n");
    EXPECT_EQ(todo(), QString(QChar(0xFEFF)) + "From reference;\t\n");
    for (int i = 0; i < 3; ++i)
        Translate("Sending REQ_UD2 - %i.tray");
    EXPECT_EQ(todo(), QString(QChar(0xFEFF)) + "From reference;\t\nSending REQ_UD2 - %i.tray;\t\n");
    QFile raw(m_data.path("messages_xx.txt.todo"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().startsWith("\xFF\xFE"));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("messages_xx.txt.todo")));
    EXPECT_EQ(MissingTextsFilePath(), m_data.path("messages_xx.txt.todo"));

    // A new load starts a new file.
    LoadMessages();
    EXPECT_EQ(todo(), QString(QChar(0xFEFF)) + "From reference;\t\n");
}

// Keys are compared with their trailing blank, so "Unresolved collision: " matches the reference
// entry and only "Missing " is listed.
TEST_F(LangTest, ReferenceKeysKeepTheirBlanks)
{
    // A source text ending in a blank, known to the language, is not reported missing.
    loadLanguage("Unresolved collision: ;Nevyřešená kolize: \r\n",
                 "Unresolved collision: ;\t\r\nMissing ;\t\r\n");
    EXPECT_EQ(todo(), QString(QChar(0xFEFF)) + "Missing ;\t\n");
    EXPECT_EQ(Translate("Unresolved collision: "), QString::fromUtf8("Nevyřešená kolize: "));
}

TEST_F(LangTest, LanguageZeroTranslatesNothingAndWritesNothing)
{
    write("messages_uk.txt", utf16("Warning;\t\r\n"));
    CurrentLanguage = 0;
    LoadMessages();
    EXPECT_EQ(Translate("Sending REQ_UD2 - %i.tray"), "Sending REQ_UD2 - %i.tray");
    EXPECT_FALSE(QFile::exists(m_dir.filePath("messages_uk.txt.todo")));
    EXPECT_FALSE(QFile::exists(m_data.path("messages_uk.txt.todo")));
    EXPECT_EQ(TranslateSpaced("Net"), "Net ");
    SetSpacedBothSides(true);
    EXPECT_EQ(TranslateSpaced("Net"), " Net ");
    EXPECT_EQ(TranslateColon("Net"), "Net: ");
    EXPECT_EQ(TranslateEllipsis("Read"), "Read...");
}

// The English table mends misspelt source texts (which stay the keys of every language);
// texts it lacks, or holds with an empty text, are shown as they are, and nothing is missing.
TEST_F(LangTest, LanguageZeroShowsTheMendedTextsOfItsTable)
{
    // Language 0's own file mends the misspelt key, also when looked up in capitals. "Warning" has
    // an empty text, so it is shown as its source. "Other" appears only in messages_uk.txt and is
    // still not listed as missing.
    write("messages.ini", "[Main]\nTotal=2\n[Files]\n0=messages_en.txt\n1=messages_xx.txt\n");
    write("messages_en.txt", utf16("Added succesfully;\tAdded successfully\r\nWarning;\t\r\n"));
    write("messages_uk.txt", utf16("Added succesfully;\t\r\nWarning;\t\r\nOther;\t\r\n"));
    LoadLanguageTable();
    CurrentLanguage = 0;
    LoadMessages();
    EXPECT_EQ(Translate("Added succesfully"), "Added successfully");
    EXPECT_EQ(Translate("ADDED SUCCESFULLY"), "Added successfully");
    EXPECT_EQ(Translate("Warning"), "Warning");
    EXPECT_EQ(Translate("Other"), "Other");
    EXPECT_EQ(TranslateEllipsis("Added succesfully"), "Added successfully...");
    EXPECT_TRUE(QDir(m_data.path(QString())).entryList({"*.todo"}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(m_dir.path()).entryList({"*.todo"}, QDir::Files).isEmpty());

    // The other languages keep the misspelt key.
    loadLanguage("Added succesfully;Přidáno\r\n");
    // For language 1 the misspelt source text is still the key.
    EXPECT_EQ(Translate("Added succesfully"), QString::fromUtf8("Přidáno"));
}

TEST_F(LangTest, LanguageOutsideTheTableActsAsSourceTexts)
{
    const QStringList before = QDir::current().entryList({"*.todo"}, QDir::Files | QDir::Hidden);
    for (int language : {2, 99, 150, -1}) {
        CurrentLanguage = language;
        LoadMessages();
        EXPECT_EQ(Translate("Missing text"), "Missing text");
        EXPECT_EQ(LanguageCharset(), 1 & 0xFF);
    }
    EXPECT_EQ(QDir::current().entryList({"*.todo"}, QDir::Files | QDir::Hidden), before);
    EXPECT_FALSE(QFile::exists(".todo"));
}

// The translated pattern is used only when its conversions fit the argument; otherwise the source
// pattern is filled in. The source is used for two conversions, a %s for an integer, %n, %*d, %ld
// and huge widths or precisions. A translation without any conversion, "%%", and %3i are accepted.
TEST_F(LangTest, FormatFallsBackToSourcePatternWhenTranslationDoesNotFit)
{
    loadLanguage("Sending SND_NKE - %i.try;Posílám SND_NKE - %i. pokus\r\n"
                 "Two %i;%i a %i\r\n"
                 "Text %i;%s\r\n"
                 "Count %i;%n\r\n"
                 "Star %i;%*d\r\n"
                 "Long %i;%ld\r\n"
                 "Opening %s;Otevírám %s\r\n"
                 "Plain %i;Bez čísla\r\n"
                 "Percent %i;%i %%\r\n"
                 "Wide %i;%2000000000i\r\n"
                 "Precise %i;%.999999999i\r\n"
                 "Padded %i;[%3i]\r\n"
                 "Named %s;%-200s\r\n");
    struct Case { const char *pattern; int arg; QString expected; };
    const Case ints[] = {
        {"Sending SND_NKE - %i.try", 2, QString::fromUtf8("Posílám SND_NKE - 2. pokus")},
        {"Two %i", 5, "Two 5"},
        {"Text %i", 5, "Text 5"},
        {"Count %i", 5, "Count 5"},
        {"Star %i", 5, "Star 5"},
        {"Long %i", 5, "Long 5"},
        {"Opening %s", 5, "Opening %s"},   // neither pattern takes an integer: left as it is
        {"Plain %i", 5, QString::fromUtf8("Bez čísla")},
        {"Percent %i", 7, "7 %"},
        {"Wide %i", 5, "Wide 5"},          // gigabytes of padding: not from a language file
        {"Precise %i", 5, "Precise 5"},
        {"Padded %i", 5, "[  5]"},
    };
    for (const Case &c : ints)
        EXPECT_EQ(TranslateFormat(c.pattern, c.arg), c.expected) << c.pattern;
    // For a string argument a %s pattern fits, and %-200s is accepted. "Two %i" fits in neither
    // pattern and comes back unformatted.
    EXPECT_EQ(TranslateFormat("Opening %s", QString::fromUtf8("sum.csv")),
              QString::fromUtf8("Otevírám sum.csv"));
    EXPECT_EQ(TranslateFormat("Two %i", QString("x")), "Two %i");
    EXPECT_EQ(TranslateFormat("Named %s", QString("x")), "Named x");
}

TEST_F(LangTest, UnreadableMessageFileKeepsThePreviousTable)
{
    // Once the file is removed, the next load fails and the table loaded before it stays in use.
    loadLanguage("Warning;Varování\r\n");
    QFile::remove(m_dir.filePath("messages_xx.txt"));
    LoadMessages();
    EXPECT_EQ(Translate("Warning"), QString::fromUtf8("Varování"));
}

// A message file saved in another encoding or with CR-only line ends would translate
// nothing (or join every entry into one): the texts are English, the status says why
// once per load, and no .todo lists every text as missing.
TEST_F(LangTest, MessageFileThatCannotBeUsedIsSaidAndShowsEnglish)
{
    const QString text = QString::fromUtf8("Warning;Varování\r\nNext;Dál\r\n");
    // Big-endian UTF-16 with an FE FF mark is built here by hand, since utf16 writes only
    // little-endian.
    QByteArray bigEndian("\xFE\xFF", 2);
    for (QChar c : text) {
        bigEndian.append(static_cast<char>(c.unicode() >> 8));
        bigEndian.append(static_cast<char>(c.unicode() & 0xFF));
    }
    QString crOnly = text;
    crOnly.replace("\r\n", "\r");
    const struct { const char *what; QByteArray bytes; const char *reason; } cases[] = {
        {"UTF-8", text.toUtf8(), "it is not UTF-16 little-endian text with a byte-order mark"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text.toUtf8(),
         "it is not UTF-16 little-endian text with a byte-order mark"},
        {"UTF-16 big-endian", bigEndian, "it is not UTF-16 little-endian text with a byte-order mark"},
        {"CR-only line ends", utf16(crOnly), "its lines end in CR alone"},
    };
    write("messages_uk.txt", utf16("Warning;\t\r\nNext;\t\r\n"));
    for (const auto &c : cases) {
        loadLanguage("Warning;Varování\r\n");
        ASSERT_EQ(Translate("Warning"), QString::fromUtf8("Varování"));
        ASSERT_TRUE(LanguageFilesProblem().isEmpty());
        write("messages_xx.txt", c.bytes);
        QFile::remove(m_data.path("messages_xx.txt.todo"));
        LoadMessages();
        EXPECT_EQ(Translate("Warning"), "Warning") << c.what;
        EXPECT_EQ(Translate("Next"), "Next") << c.what;
        EXPECT_EQ(LanguageFilesProblem(), "The message file cannot be used, the texts are shown in English: "
                                              + m_dir.filePath("messages_xx.txt") + " (" + c.reason + ")")
            << c.what;
        EXPECT_EQ(todo(), "<none>") << c.what;
    }
    // A CR right after ";" is no line end, and a file mended later is read again.
    loadLanguage("Warning;\rVarování\r\nNext;Dál\r\n");
    EXPECT_TRUE(LanguageFilesProblem().isEmpty()) << LanguageFilesProblem().toStdString();
    EXPECT_EQ(Translate("Next"), QString::fromUtf8("Dál"));
}

// messages.ini names message files inside the language folder: "../" and absolute paths
// would read any file and write its .todo into the data folder. Such an entry reads the
// default file instead and is named.
TEST_F(LangTest, FilesEntriesOutsideTheLanguageFolderAreRefused)
{
    // Files/1 climbs out of the folder and Files/2 is absolute. Both are replaced by the default
    // messages_uk.txt path and named in the problem text. "sub/../messages_xx.txt" is kept as
    // written, since it stays inside the folder.
    QDir(m_dir.path()).mkpath("language/sub");
    write("outside.txt", utf16("Warning;Venku\r\n"));
    write("language/messages.ini", "[Main]\nTotal=5\n[Files]\n0=messages_uk.txt\n1=../outside.txt\n"
                                   "2=/etc/passwd\n3=sub/messages_sub.txt\n4=sub/../messages_xx.txt\n");
    write("language/messages_uk.txt", utf16("Warning;Uvnitř\r\n"));
    SetLanguageFolderOverride(m_dir.filePath("language"));
    LoadLanguageTable();
    const QString folder = m_dir.filePath("language") + "/";
    EXPECT_EQ(LanguageFiles[1], folder + "messages_uk.txt");
    EXPECT_EQ(LanguageFiles[2], folder + "messages_uk.txt");
    EXPECT_EQ(LanguageFiles[3], folder + "sub/messages_sub.txt");
    EXPECT_EQ(LanguageFiles[4], folder + "sub/../messages_xx.txt");
    EXPECT_EQ(LanguageFilesProblem(), "A language file outside the language folder is not read: "
                                      "Files/1=../outside.txt, Files/2=/etc/passwd");
    CurrentLanguage = 1;
    LoadMessages();
    EXPECT_EQ(Translate("Warning"), QString::fromUtf8("Uvnitř"));
    EXPECT_FALSE(QFile::exists(m_data.path("outside.txt.todo")));
    EXPECT_FALSE(QFile::exists(m_data.path("passwd.todo")));
}

TEST_F(LangTest, LanguageTableDefaultsWithoutMessagesIni)
{
    // Without messages.ini the table falls back to built-in defaults of five languages; the checks
    // sample a name, file, short name and M-Bus definition file.
    QFile::remove(m_dir.filePath("messages.ini"));
    LoadLanguageTable();
    EXPECT_EQ(LanguageCount, 5);
    EXPECT_EQ(LanguageNames[4], "---");
    EXPECT_EQ(LanguageFiles[3], LanguageFolder + "messages_uk.txt");
    EXPECT_EQ(LanguageShorts[2], "UK");
    EXPECT_EQ(LanguageMBusDefs[1], "MBusdef.ini");
}

TEST(SystemLanguage, CzechLocalesGiveCzechEverythingElseEnglish)
{
    // Only the language code "cs" counts, in any case, with or without territory, encoding or
    // modifier. "csb" and "sk" give English, as do "C", "POSIX" and an empty name.
    const struct { const char *name; int language; } cases[] = {
        {"cs_CZ.UTF-8", 1}, {"cs_CZ", 1}, {"cs", 1}, {"cs_CZ@euro", 1}, {"CS_cz.utf8", 1},
        {"C.UTF-8", 0}, {"C", 0}, {"POSIX", 0}, {"en_US.UTF-8", 0}, {"sk_SK.UTF-8", 0},
        {"csb_PL", 0}, {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanguageForLocaleName(c.name), c.language) << c.name;
}

TEST(SystemLanguage, MessagesLocaleIsTheFirstOfLcAllLcMessagesAndLang)
{
    const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // The variables come back as they were, whatever the cases leave.
    const EnvironmentScope keepAll(names[0]), keepMessages(names[1]), keepLang(names[2]);
    // The first variable that is set wins: LC_ALL, then LC_MESSAGES, then LANG. So C.UTF-8 in
    // LC_ALL gives English despite a Czech LANG. An empty string in a case means the variable is
    // unset, not set to empty.
    const struct { const char *all; const char *messages; const char *lang; int language; } cases[] = {
        {"", "", "cs_CZ.UTF-8", 1},
        {"", "en_US.UTF-8", "cs_CZ.UTF-8", 0},
        {"cs_CZ.UTF-8", "en_US.UTF-8", "", 1},
        {"C.UTF-8", "", "cs_CZ.UTF-8", 0},
    };
    for (const auto &c : cases) {
        const char *values[] = {c.all, c.messages, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (*values[i])
                qputenv(names[i], values[i]);
            else
                qunsetenv(names[i]);
        }
        EXPECT_EQ(SystemLanguage(), c.language) << c.all << "/" << c.messages << "/" << c.lang;
    }
}
