#include "common/regular_file.h"
#include "support/hang_guard.h"
#include "support/unreadable_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace test_support;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool isFifo(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

// A named pipe without a partner would hold open() (both ways) and read() for ever, and a
// device is no file: each is refused at once, in every mode, and stays what it was.
TEST(RegularFile, PipesAndDevicesAreRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    ASSERT_TRUE(MakeFifo(fifo));
    const QStringList paths = {fifo, QStringLiteral("/dev/null"), QStringLiteral("/dev/zero")};
    for (const RegularFile::Mode mode : {RegularFile::Read, RegularFile::Write, RegularFile::Append}) {
        for (const QString &path : paths) {
            RegularFile file;
            bool opened = true;
            ASSERT_TRUE(FinishesWithin(5000, {fifo}, [&]() { opened = file.open(path, mode); }))
                << path.toStdString() << " mode " << mode;
            EXPECT_FALSE(opened) << path.toStdString();
            EXPECT_EQ(file.failure(), RegularFile::Failure::NotRegularFile) << path.toStdString();
            EXPECT_EQ(file.failureText(), "not a regular file");
            EXPECT_FALSE(file.isOpen());
        }
    }
    EXPECT_TRUE(isFifo(fifo));
    QByteArray bytes = "kept";
    EXPECT_EQ(ReadRegularFile(fifo, 100, bytes), RegularFile::Failure::NotRegularFile);
}

TEST(RegularFile, WriteCreatesOrEmptiesAppendAddsReadReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.txt");
    {
        RegularFile file;
        ASSERT_TRUE(file.open(path, RegularFile::Append));
        EXPECT_EQ(file.sizeAtOpen(), 0);
        EXPECT_TRUE(file.writeAll(QByteArray("one\n")));
    }
    {
        RegularFile file;
        ASSERT_TRUE(file.open(path, RegularFile::Append));
        EXPECT_EQ(file.sizeAtOpen(), 4);
        EXPECT_TRUE(file.writeAll(QByteArray("two\n")));
        EXPECT_EQ(file.size(), 8);
    }
    EXPECT_EQ(readAll(path), "one\ntwo\n");
    {
        RegularFile file;
        ASSERT_TRUE(file.open(path, RegularFile::Read));
        char buffer[3];
        EXPECT_EQ(file.readAt(buffer, 3, 4), 3);
        EXPECT_EQ(QByteArray(buffer, 3), "two");
        QByteArray bytes;
        EXPECT_TRUE(file.readAll(bytes, 100));
        EXPECT_EQ(bytes, "one\ntwo\n");
        EXPECT_FALSE(file.writeAll(QByteArray("x"))) << "opened to read only";
    }
    {
        RegularFile file;
        ASSERT_TRUE(file.open(path, RegularFile::Write));
        EXPECT_EQ(file.size(), 0);
    }
    EXPECT_EQ(readAll(path), "");
}

// The limit is what a reader may take into memory: one byte more than it is too large, and
// no more than that is read of a file of any size.
TEST(RegularFile, ReadingStopsOneBytePastTheLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.txt");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(1000, 'a'));
    out.close();

    struct Case { qint64 limit; RegularFile::Failure failure; qsizetype size; } const cases[] = {
        {1000, RegularFile::Failure::None, 1000},
        {5000, RegularFile::Failure::None, 1000},
        {999, RegularFile::Failure::TooLarge, 0},
        {0, RegularFile::Failure::TooLarge, 0},
    };
    for (const Case &c : cases) {
        QByteArray bytes = "old";
        EXPECT_EQ(ReadRegularFile(path, c.limit, bytes), c.failure) << c.limit;
        EXPECT_EQ(bytes.size(), c.size) << c.limit;
    }
    // The reason names the limit (the settings reader shows it in its notice).
    RegularFile file;
    ASSERT_TRUE(file.open(path, RegularFile::Read));
    QByteArray bytes;
    EXPECT_FALSE(file.readAll(bytes, 999));
    EXPECT_EQ(file.failureText(), "larger than 999 bytes");
}

TEST(RegularFile, MissingFilesAndFoldersGiveTheSystemsReason)
{
    QTemporaryDir dir;
    RegularFile missing;
    EXPECT_FALSE(missing.open(dir.filePath("none"), RegularFile::Read));
    EXPECT_EQ(missing.failure(), RegularFile::Failure::CannotOpen);
    EXPECT_EQ(missing.systemError(), ENOENT);
    EXPECT_FALSE(missing.failureText().isEmpty());

    // A folder cannot be written (the system says why) and is no file to read.
    RegularFile folder;
    EXPECT_FALSE(folder.open(dir.path(), RegularFile::Append));
    EXPECT_EQ(folder.failure(), RegularFile::Failure::CannotOpen);
    EXPECT_EQ(folder.systemError(), EISDIR);
    EXPECT_FALSE(folder.open(dir.path(), RegularFile::Read));
    EXPECT_EQ(folder.failure(), RegularFile::Failure::NotRegularFile);

    RegularFile empty;
    EXPECT_FALSE(empty.open(QString(), RegularFile::Read));
    EXPECT_EQ(empty.failure(), RegularFile::Failure::CannotOpen);
}

// A link to a regular file is that file.
TEST(RegularFile, ALinkToAFileIsTheFile)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.txt");
    QFile out(real);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
    out.close();
    ASSERT_TRUE(QFile::link(real, dir.filePath("link.txt")));
    RegularFile file;
    ASSERT_TRUE(file.open(dir.filePath("link.txt"), RegularFile::Append));
    EXPECT_TRUE(file.writeAll(QByteArray("y")));
    file.close();
    EXPECT_EQ(readAll(real), "xy");
}
