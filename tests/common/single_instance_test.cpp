#include "common/single_instance.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace test_support;

TEST(SingleInstance, SecondHolderOfTheSameNameIsRefused)
{
    TempDataFolder tmp;
    SingleInstance first;
    ASSERT_TRUE(first.tryAcquire("Tallymere2018.0"));
    EXPECT_TRUE(QFileInfo::exists(tmp.path("Tallymere2018.0.lock")));

    // flock locks belong to the open file description, so a second open in this
    // process stands for a second program.
    SingleInstance second;
    EXPECT_FALSE(second.tryAcquire("Tallymere2018.0"));
    SingleInstance other;
    EXPECT_TRUE(other.tryAcquire("Corvelle.0"));

    first.release();
    EXPECT_TRUE(second.tryAcquire("Tallymere2018.0"));
}

// The holder of the lock listens on its channel; a later start's request reaches it once,
// and with no holder there is nobody to ask.
TEST(SingleInstance, LaterStartAsksTheHolderThroughTheChannel)
{
    TempDataFolder tmp;
    EXPECT_FALSE(SingleInstance::AskRunningCopyToRaise("Tallymere2018.0"));

    SingleInstance first;
    ASSERT_TRUE(first.tryAcquire("Tallymere2018.0"));
    ASSERT_GE(first.channel(), 0);
    EXPECT_FALSE(first.takeRaiseRequest());
    EXPECT_TRUE(SingleInstance::AskRunningCopyToRaise("Tallymere2018.0"));
    EXPECT_TRUE(SingleInstance::AskRunningCopyToRaise("Tallymere2018.0"));
    EXPECT_TRUE(first.takeRaiseRequest());
    EXPECT_FALSE(first.takeRaiseRequest());
    // Each program has a channel of its own.
    EXPECT_FALSE(SingleInstance::AskRunningCopyToRaise("Corvelle.0"));

    first.release();
    EXPECT_FALSE(SingleInstance::AskRunningCopyToRaise("Tallymere2018.0"));
}

// A file left where the channel belongs (not a pipe) is replaced by the next holder.
TEST(SingleInstance, LeftoverFileInTheChannelsPlaceIsReplaced)
{
    TempDataFolder tmp;
    {
        QFile leftover(tmp.path("Corvelle.0.raise"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("old");
    }
    EXPECT_FALSE(SingleInstance::AskRunningCopyToRaise("Corvelle.0"));
    SingleInstance holder;
    ASSERT_TRUE(holder.tryAcquire("Corvelle.0"));
    ASSERT_GE(holder.channel(), 0);
    EXPECT_TRUE(SingleInstance::AskRunningCopyToRaise("Corvelle.0"));
    EXPECT_TRUE(holder.takeRaiseRequest());
}

// Later starts hand over the files they were given: each arrives whole and in order, among
// plain requests to come to the front; a name too long for one request is not sent.
TEST(SingleInstance, LaterStartsHandOverTheirFiles)
{
    TempDataFolder tmp;
    EXPECT_FALSE(SingleInstance::AskRunningCopyToOpen("Corvelle.0", "/data/a.csv"));
    SingleInstance holder;
    ASSERT_TRUE(holder.tryAcquire("Corvelle.0"));
    const QStringList sent = {"/data/one.csv", "/data/open\nor\tother o.csv", QString::fromUtf8("/data/měření.csv")};
    EXPECT_TRUE(SingleInstance::AskRunningCopyToRaise("Corvelle.0"));
    for (const QString &file : sent)
        EXPECT_TRUE(SingleInstance::AskRunningCopyToOpen("Corvelle.0", file));
    EXPECT_TRUE(SingleInstance::AskRunningCopyToRaise("Corvelle.0"));
    EXPECT_FALSE(SingleInstance::AskRunningCopyToOpen("Corvelle.0", "/" + QString(5000, 'x')));
    EXPECT_FALSE(SingleInstance::AskRunningCopyToOpen("Corvelle.0", QString()));
    QStringList files;
    EXPECT_TRUE(holder.takeRequests(files));
    EXPECT_EQ(files, sent);
    EXPECT_FALSE(holder.takeRequests(files));
    EXPECT_TRUE(files.isEmpty());
}
