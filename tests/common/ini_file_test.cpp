#include "common/ini_file.h"
#include "common/text_codec.h"
#include "support/qt_print.h"
#include "support/temp_data_folder.h"
#include "support/unreadable_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using namespace test_support;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(IniFile, ReadersFallBackToTheirDefaultOnMalformedValues)
{
    IniFile ini;
    ini.SetText("[Net_001]\nTimeOut=abc\nRepeat= 3 \nBaud=2400x\nNeg=-5\nHex=0x10\nEmpty=\n"
                "Enabled=1\nOff=0\nOn=7\nBadBool=yes\nHuge=99999999999\n");
    struct Case { const char *key; int def; int expected; };
    const Case ints[] = {
        {"TimeOut", 2500, 2500}, {"Repeat", 1, 3}, {"Baud", 9600, 9600}, {"Neg", 0, -5},
        {"Hex", 7, 7}, {"Empty", 4, 4}, {"Missing", 11, 11}, {"Huge", 1, 1},
    };
    for (const Case &c : ints)
        EXPECT_EQ(ini.ReadInteger("NET_001", c.key, c.def), c.expected) << c.key;
    EXPECT_TRUE(ini.ReadBool("net_001", "Enabled", false));
    EXPECT_FALSE(ini.ReadBool("net_001", "Off", true));
    EXPECT_TRUE(ini.ReadBool("net_001", "On", false));
    EXPECT_TRUE(ini.ReadBool("net_001", "BadBool", true));
    EXPECT_FALSE(ini.ReadBool("net_001", "BadBool", false));
    EXPECT_EQ(ini.ReadString("NET_001", "Missing", "x"), "x");
}

TEST(IniFile, MatchesWithoutCaseAndFirstOfEqualKeysWins)
{
    IniFile ini;
    ini.SetText("[Options]\nNets=001\nnets=002\n[options]\nPort=3\n");
    EXPECT_EQ(ini.ReadString("OPTIONS", "NETS", ""), "001");
    EXPECT_EQ(ini.ReadInteger("options", "port", 0), 3);
    EXPECT_EQ(ini.ReadSections(), QStringList({"Options"}));
    ini.WriteString("OPTIONS", "NETS", "005");
    EXPECT_EQ(ini.ReadString("Options", "Nets", ""), "005");
}

TEST(IniFile, RoundTripKeepsOrderAndWritesBooleansAsDigits)
{
    TempDataFolder tmp;
    const QString path = tmp.path("t.ini");
    writeAll(path, "[Window]\r\nTop=10\r\nLeft=20\r\n\r\n[Record]\r\nPeriod=1:00:00\r\n");
    IniFile ini(path);
    ini.WriteBool("Window", "Maximized", true);
    ini.WriteString("Aaa", "Z", "1");
    ini.WriteString("Record", "Start", "1.1.2026 0:00:00");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(readAll(path),
              "[Window]\nTop=10\nLeft=20\nMaximized=1\n\n[Record]\nPeriod=1:00:00\n"
              "Start=1.1.2026 0:00:00\n\n[Aaa]\nZ=1\n");
    IniFile again(path);
    EXPECT_EQ(again.ReadSection("Window"), QStringList({"Top", "Left", "Maximized"}));
}

TEST(IniFile, EraseSectionAndDeleteKey)
{
    IniFile ini;
    ini.SetText("[A]\nx=1\ny=2\n[B]\nz=3\n");
    ini.DeleteKey("a", "X");
    ini.EraseSection("b");
    EXPECT_EQ(ini.Text(), "[A]\ny=2\n");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_TRUE(ini.ValueExists("A", "Y"));
}

TEST(IniFile, ValueWithLineBreaksCannotAddLines)
{
    IniFile ini;
    ini.WriteString("NET_001", "Name", "Boiler\r\n[Options]\nNets=999");
    EXPECT_EQ(ini.Text(), "[NET_001]\nName=Boiler  [Options] Nets=999\n");
    IniFile back;
    back.SetText(ini.Text());
    EXPECT_FALSE(back.SectionExists("Options"));
}

// Lines that are no key=value (comments, stray text, an "=" without a key) come back
// unchanged from a rewrite: a rewrite never turns them into sections or keys.
TEST(IniFile, StrayLinesSurviveARewriteUnchanged)
{
    const QString text = "; comment\n[A]\n=[Options]\n = x\nstray\n# note\nk=v\n";
    IniFile ini;
    ini.SetText(text);
    EXPECT_EQ(ini.Text(), "; comment\n\n[A]\n=[Options]\n= x\nstray\n# note\nk=v\n");
    IniFile back;
    back.SetText(ini.Text());
    EXPECT_EQ(back.ReadSections(), QStringList({"A"}));
    EXPECT_EQ(back.ReadSection("A"), QStringList({"k"}));
    EXPECT_EQ(back.Text(), ini.Text());
}

TEST(IniFile, FailedUpdateLeavesOldFileWhole)
{
    TempDataFolder tmp;
    const QString path = tmp.path("kept.ini");
    const QByteArray old = "[A]\r\nx=1\r\n";
    writeAll(path, old);
    IniFile ini(path);
    ini.WriteString("A", "x", "2");

    // The folder cannot take a new file.
    QFile::setPermissions(tmp.dataFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool canWriteAnyway = QFile(tmp.path("probe")).open(QIODevice::WriteOnly);  // root
    if (!canWriteAnyway) {
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_EQ(readAll(path), old);
    }
    QFile::remove(tmp.path("probe"));
    QFile::setPermissions(tmp.dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A folder stands where the file should be.
    IniFile onFolder(tmp.dataFolder().chopped(1));
    onFolder.WriteString("A", "x", "1");
    EXPECT_FALSE(onFolder.UpdateFile());

    // A full device reports the failure and stays a device.
    if (QFile::exists("/dev/full")) {
        IniFile full("/dev/full");
        full.WriteString("A", "x", "1");
        EXPECT_FALSE(full.UpdateFile());
        EXPECT_FALSE(QFileInfo("/dev/full").isFile());
    }
}

TEST(IniFile, DirectFileWritesEveryChange)
{
    TempDataFolder tmp;
    const QString path = tmp.path("direct.ini");
    DirectIniFile ini(path);
    ini.WriteInteger("NET_001", "Port", 3);
    EXPECT_EQ(IniFile(path).ReadInteger("NET_001", "Port", 0), 3);
    ini.DeleteKey("NET_001", "Port");
    EXPECT_FALSE(IniFile(path).ValueExists("NET_001", "Port"));
}

// The direct object lives for the whole run beside the in-memory object that saves the
// configuration: it must read and change the file as it is now, not as it was at start.
TEST(IniFile, DirectFileReadsAndChangesTheFileAsItIsNow)
{
    TempDataFolder tmp;
    const QString path = tmp.path("Tallymere.ini");
    writeAll(path, "[Options]\r\nNets=001\r\n");
    DirectIniFile direct(path);

    IniFile memory(path);
    memory.WriteString("Options", "Nets", "001,002");
    memory.WriteString("NET_002", "Name", "Kotelna");
    memory.WriteInteger("SetPrimaryAddress", "Port", 4);
    ASSERT_TRUE(memory.UpdateFile());

    EXPECT_EQ(direct.ReadInteger("SetPrimaryAddress", "Port", 1), 4);
    EXPECT_TRUE(direct.SectionExists("NET_002"));
    EXPECT_EQ(direct.ReadSections(), QStringList({"Options", "NET_002", "SetPrimaryAddress"}));

    direct.WriteInteger("SetPrimaryAddress", "Baudrate", 2400);
    const IniFile after(path);
    EXPECT_EQ(after.ReadString("Options", "Nets", ""), "001,002");
    EXPECT_EQ(after.ReadString("NET_002", "Name", ""), "Kotelna");
    EXPECT_EQ(after.ReadInteger("SetPrimaryAddress", "Port", 0), 4);
    EXPECT_EQ(after.ReadInteger("SetPrimaryAddress", "Baudrate", 0), 2400);

    memory.EraseSection("NET_002");
    ASSERT_TRUE(memory.UpdateFile());
    direct.DeleteKey("Options", "Nets");
    EXPECT_FALSE(IniFile(path).SectionExists("NET_002"));
    EXPECT_FALSE(IniFile(path).ValueExists("Options", "Nets"));
}

TEST(IniFile, ReadsWindows1250Lines)
{
    TempDataFolder tmp;
    const QString path = tmp.path("old.ini");
    writeAll(path, "[NET_001]\r\nName=Kotelna \xE8\x2E 2\r\nOther=\xC5\xBElu\xC5\xA5\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("NET_001", "Name", ""), QString::fromUtf8("Kotelna č. 2"));
    EXPECT_EQ(ini.ReadString("NET_001", "Other", ""), QString::fromUtf8("žluť"));
}

TEST(IniFile, DeletedKeyUncoversTheSecondOfEqualKeysAndErasedSectionsAreForgotten)
{
    IniFile ini;
    ini.SetText("[A]\nk=1\nK=2\n[B]\nx=1\n[C]\ny=2\n");
    ini.DeleteKey("a", "K");
    EXPECT_EQ(ini.ReadString("A", "k", ""), "2");
    ini.EraseSection("b");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ(ini.ReadString("c", "Y", ""), "2");
    ini.WriteString("b", "z", "3");
    EXPECT_EQ(ini.ReadSections(), QStringList({"A", "C", "b"}));
    EXPECT_EQ(ini.Text(), "[A]\nK=2\n\n[C]\ny=2\n\n[b]\nz=3\n");
}

// An edit made by hand while the station runs is noticed, also when size and time of the
// file stay alike (a rename over it), and a write of our own is no change.
TEST(IniFile, NoticesEditsOnDiskSinceItLastReadOrWrote)
{
    TempDataFolder tmp;
    const QString path = tmp.path("Tallymere.ini");
    writeAll(path, "[Options]\nLanguage=1\n");
    IniFile ini(path);
    EXPECT_FALSE(ini.ChangedOnDisk());
    ini.WriteString("Options", "Language", "0");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_FALSE(ini.ChangedOnDisk());

    writeAll(tmp.path("edited"), "[Options]\nLanguage=0\n[Ports]\n1=/dev/ttyUSB0\n");
    ASSERT_EQ(std::rename(QFile::encodeName(tmp.path("edited")).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_TRUE(ini.ChangedOnDisk());
    EXPECT_TRUE(ini.ReloadIfChangedOnDisk());
    EXPECT_EQ(ini.ReadString("Ports", "1", ""), "/dev/ttyUSB0");
    EXPECT_FALSE(ini.ReloadIfChangedOnDisk());

    // Changes made here go on top of the file as it is on disk when it is written.
    ini.WriteString("Options", "Language", "1");
    writeAll(path, "[Options]\nLanguage=0\nNets=7\n");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(readAll(path), "[Options]\nLanguage=1\nNets=7\n");

    // A deleted file is written anew from what is held here.
    QFile::remove(path);
    EXPECT_TRUE(ini.ChangedOnDisk());
    EXPECT_FALSE(ini.ReloadIfChangedOnDisk());
    EXPECT_EQ(ini.ReadString("Options", "Nets", ""), "7");
}

// Bytes that are no settings file give the defaults and are never written over.
TEST(IniFile, UnreadableFileIsNeverWrittenOver)
{
    TempDataFolder tmp;
    const struct { const char *name; QByteArray bytes; bool unreadable; } cases[] = {
        {"binary", QByteArray("\x7F" "ELF\x02\x01\x01\x00\x00\x00[Options]\nNets=1\n", 26), true},
        {"text without a key or section", "just some words\nand more\n", true},
        {"comments only", "; nothing yet\n", false},
        {"empty", "", false},
        {"settings", "[Options]\nNets=1\n", false},
    };
    for (const auto &c : cases) {
        const QString path = tmp.path("s.ini");
        writeAll(path, c.bytes);
        IniFile ini(path);
        EXPECT_EQ(ini.Unreadable(), c.unreadable) << c.name;
        if (!c.unreadable)
            continue;
        EXPECT_EQ(ini.ReadString("Options", "Nets", "default"), "default") << c.name;
        ini.WriteString("Options", "Language", "1");
        EXPECT_FALSE(ini.UpdateFile()) << c.name;
        EXPECT_EQ(readAll(path), c.bytes) << c.name;
    }
}

// A file that is there but cannot be read is the user's all the same: it is marked
// unreadable at once (a named pipe must not make the program wait) and never written.
TEST(IniFile, FilesThatCannotBeReadAreMarkedAndNeverWritten)
{
    TempDataFolder tmp;
    const QByteArray settings = "[Options]\nNets=1\n";
    struct Case {
        const char *name;
        bool (*make)(const QString &path, const QByteArray &bytes);
        const char *reason;
    };
    const Case cases[] = {
        {"no read permission", WriteFileWithoutPermissions, ""},
        {"named pipe", [](const QString &path, const QByteArray &) { return MakeFifo(path); }, "regular"},
        {"folder", [](const QString &path, const QByteArray &) { return QDir().mkdir(path); }, "regular"},
        {"too big",
         [](const QString &path, const QByteArray &bytes) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
                    && file.resize(IniFile::MaxFileSize + 1);
         },
         "larger"},
    };
    for (const Case &c : cases) {
        const QString path = tmp.path(QString::fromUtf8(c.name) + ".ini");
        ASSERT_TRUE(c.make(path, settings)) << c.name;
        const QFileInfo before(path);
        {
            FilePermissionsHold hold;
            ASSERT_TRUE(hold.holds()) << c.name;
            IniFile ini(path);
            EXPECT_TRUE(ini.Unreadable()) << c.name;
            EXPECT_FALSE(ini.UnreadableReason().isEmpty()) << c.name;
            EXPECT_TRUE(ini.UnreadableReason().contains(QLatin1String(c.reason))) << c.name << ": " << qPrintable(ini.UnreadableReason());
            EXPECT_EQ(ini.ReadString("Options", "Nets", "default"), "default") << c.name;
            ini.WriteString("Options", "Language", "1");
            EXPECT_FALSE(ini.UpdateFile()) << c.name;
            DirectIniFile direct(path);
            EXPECT_TRUE(direct.Unreadable()) << c.name;
            direct.WriteString("Options", "Language", "1");
        }
        const QFileInfo after(path);
        EXPECT_EQ(after.isFile(), before.isFile()) << c.name;
        EXPECT_EQ(after.size(), before.size()) << c.name;
        EXPECT_EQ(after.lastModified(), before.lastModified()) << c.name;
        if (before.isFile() && before.size() < 1000) {
            ::chmod(QFile::encodeName(path).constData(), 0600);
            EXPECT_EQ(readAll(path), settings) << c.name;
        }
    }
}

// Files saved by old editors end their lines in CR only; read as one line they would give
// an empty configuration, and the defaults would be written over them at exit.
TEST(IniFile, CrOnlyLfAndCrLfLineEndsReadAlike)
{
    TempDataFolder tmp;
    for (const QByteArray &end : {QByteArray("\r"), QByteArray("\n"), QByteArray("\r\n")}) {
        QByteArray bytes = "[Options]#Nets=1,2#[NET_001]#Name=Kotelna#Port=3#";
        bytes.replace('#', end);
        const QString path = tmp.path("ends.ini");
        writeAll(path, bytes);
        IniFile ini(path);
        EXPECT_FALSE(ini.Unreadable());
        EXPECT_EQ(ini.ReadString("Options", "Nets", ""), "1,2");
        EXPECT_EQ(ini.ReadString("NET_001", "Name", ""), "Kotelna");
        EXPECT_EQ(ini.ReadInteger("NET_001", "Port", 0), 3);

        // Writing what is already there leaves the file alone.
        ini.WriteInteger("NET_001", "Port", 3);
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(readAll(path), bytes);

        ini.WriteInteger("NET_001", "Port", 4);
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(readAll(path), "[Options]\nNets=1,2\n\n[NET_001]\nName=Kotelna\nPort=4\n");
    }
}

namespace {

// Random text of 0 to 40 bytes from the whole byte range, decoded as the files are read:
// as UTF-8 (invalid sequences become replacement characters) or as Windows-1250.
QString randomText(std::mt19937 &random)
{
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes;
    for (int i = length(random); i > 0; --i)
        bytes += static_cast<char>(byte(random));
    return (random() & 1) ? QString::fromUtf8(bytes) : DecodeWindows1250(bytes);
}

QString expectedValue(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return out.trimmed();
}

// Every section, key and value of `ini`, as the readers see them.
QStringList Contents(const IniFile &ini)
{
    QStringList out;
    for (const QString &section : ini.ReadSections()) {
        for (const QString &key : ini.ReadSection(section))
            out << section + QStringLiteral(" | ") + key + QStringLiteral(" | ") + ini.ReadString(section, key, "?");
    }
    return out;
}

}  // namespace

// Whatever any setter writes reads back from the file as the in-memory object holds it,
// and the file never becomes one that the reader refuses.
TEST(IniFile, WhateverIsWrittenReadsBack)
{
    TempDataFolder tmp;
    const QString path = tmp.path("random.ini");
    std::mt19937 random(20261213);
    for (int round = 0; round < 300; ++round) {
        QFile::remove(path);
        IniFile ini(path);
        ini.WriteString("Fixed", "First", "1");
        std::vector<std::pair<QString, QString>> values;
        for (int i = 0; i < 8; ++i) {
            const QString key = QStringLiteral("Key%1").arg(i);
            const QString value = randomText(random);
            ini.WriteString("Values", key, value);
            values.emplace_back(key, value);
        }
        ini.WriteInteger(randomText(random), randomText(random), static_cast<int>(random()));
        ini.WriteBool(randomText(random), randomText(random), random() & 1);
        ini.WriteString(randomText(random), randomText(random), randomText(random));
        ini.WriteString("Fixed", "Last", "2");
        ASSERT_TRUE(ini.UpdateFile()) << round;

        const IniFile back(path);
        ASSERT_FALSE(back.Unreadable()) << round << ": " << qPrintable(back.UnreadableReason());
        EXPECT_EQ(Contents(back), Contents(ini)) << round;
        for (const auto &[key, value] : values)
            EXPECT_EQ(back.ReadString("Values", key, "?"), expectedValue(value)) << round;
        EXPECT_EQ(back.ReadString("Fixed", "First", ""), "1") << round;
        EXPECT_EQ(back.ReadString("Fixed", "Last", ""), "2") << round;
    }
}

// The same for files made elsewhere, in either encoding: a file with a key of any bytes
// is either refused and left alone, or read, and a rewrite then gives the same values.
TEST(IniFile, OldFilesOfAnyBytesAreRefusedOrReadBackTheSameAfterARewrite)
{
    TempDataFolder tmp;
    const QString path = tmp.path("old.ini");
    std::mt19937 random(1250);
    std::uniform_int_distribution<int> byte(0, 255);
    int read = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray line;
        for (int i = 0; i < 30; ++i) {
            char c = static_cast<char>(byte(random));
            // Most files hold no control bytes; a few do, and must be refused.
            if (static_cast<unsigned char>(c) < 0x20 && random() % 8 != 0)
                c = 'x';
            line += c;
        }
        const QByteArray bytes = "[Names]\r\nKey=" + line + "\r\nOther=1\r\n";
        writeAll(path, bytes);
        IniFile ini(path);
        if (ini.Unreadable()) {
            ini.WriteString("Names", "Other", "2");
            EXPECT_FALSE(ini.UpdateFile());
            EXPECT_EQ(readAll(path), bytes);
            continue;
        }
        ++read;
        const QStringList before = Contents(ini);
        ini.WriteString("Names", "Other", "2");
        ASSERT_TRUE(ini.UpdateFile());
        IniFile back(path);
        ASSERT_FALSE(back.Unreadable()) << round;
        back.WriteString("Names", "Other", "1");
        EXPECT_EQ(Contents(back), before) << round;
    }
    EXPECT_GT(read, 100);
}
