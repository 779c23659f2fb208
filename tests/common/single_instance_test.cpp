#include "common/single_instance.h"
#include "support/temp_data_folder.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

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
