// COM port numbers to device paths through section "Ports" of the station settings.
#include "mbus/port_names.h"

#include "common/ini_file.h"
#include "support/qt_print.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

TEST(PortDevicePath, MappedKeysWinOverTheDefault)
{
    IniFile settings;
    settings.SetText(QStringLiteral("[ports]\n3=/dev/ttyUSB0\n4=  /dev/pts/7  \n5=\n"));
    const struct { int com; const char *path; } cases[] = {
        {1, "/dev/ttyS0"},
        {2, "/dev/ttyS1"},
        {3, "/dev/ttyUSB0"},
        {4, "/dev/pts/7"},     // blanks around a value are not part of a path
        {5, "/dev/ttyS4"},     // an empty value is no mapping
        {99, "/dev/ttyS98"},
        // Numbers no settings dialog offers open nothing.
        {0, ""},
        {-3, ""},
        {100, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortDevicePath(settings, c.com), QString::fromLatin1(c.path)) << c.com;
}

TEST(PortDevicePath, ReadsTheNamedSettingsFile)
{
    TempDataFolder folder;
    const QString file = folder.path(QStringLiteral("other.ini"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[Options]\nTimeOut=500\n[Ports]\n2=/dev/ttyACM0\n");
    out.close();
    EXPECT_EQ(PortDevicePath(file, 2), QStringLiteral("/dev/ttyACM0"));
    EXPECT_EQ(PortDevicePath(file, 1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(PortDevicePath(folder.path(QStringLiteral("missing.ini")), 2), QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(PortDevicePath(QString(), 2), QStringLiteral("/dev/ttyS1"));
}

TEST(StationPortDevicePath, UsesTallymereIniInTheDataFolder)
{
    TempDataFolder folder;
    EXPECT_EQ(StationPortDevicePath(1), QStringLiteral("/dev/ttyS0"));
    QFile out(folder.path(QStringLiteral("Tallymere.ini")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[Ports]\r\n1=/dev/ttyUSB3\r\n");
    out.close();
    EXPECT_EQ(StationPortDevicePath(1), QStringLiteral("/dev/ttyUSB3"));
}

} // namespace
