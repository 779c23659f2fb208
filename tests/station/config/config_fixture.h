// Shared fixture of the configuration tables' tests: a settings file with two nets, devices
// with variables and a stale value section, and a section-by-section view of a file.
#pragma once
#include "common/ini_file.h"
#include "support/qt_print.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

using namespace test_support;

namespace config_test {

// Net 1: heat meter at 1 (two variables and a stale third section), meter at 2, water
// meter by secondary address at 501. Net 2: one meter at 5.
inline const char kTwoNets[] =
    "[Options]\r\nLanguage=0\r\nNets=001,002\r\n"
    "[NET_001]\r\nName=Boiler room\r\nEnabled=1\r\nMBusDevices=1-2,501\r\nPort=1\r\nBaudrate=2400\r\n"
    "Repeat=5\r\nCommandPause=100\r\nNKEToUD2Pause=0\r\nTimeOut=1500\r\nWakeUpBytes=0\r\n"
    "[NET_001_DEV_001]\r\nMBusAddress=1\r\nName=Heat\r\nEnabled=1\r\nExtendedID=0\r\nType=Heat meter\r\n"
    "SerialNumber=111\r\nSecondaryMBusAddress=00000000\r\nMaxMBusFrames=1\r\nConfiguredValues=1\r\nNumberOfValues=2\r\n"
    "[NET_001_DEV_001_VAL_01]\r\nName=Energy\r\nEnabled=1\r\nUnit=kWh\r\nMultiplier=1\r\n"
    "[NET_001_DEV_001_VAL_02]\r\nName=Volume\r\nEnabled=0\r\nUnit=m3\r\nMultiplier=0.01\r\n"
    "[NET_001_DEV_001_VAL_03]\r\nName=Stale\r\nEnabled=1\r\n"
    "[NET_001_DEV_002]\r\nMBusAddress=2\r\nName=Cold\r\nEnabled=1\r\nNumberOfValues=1\r\nConfiguredValues=1\r\n"
    "[NET_001_DEV_002_VAL_01]\r\nName=Volume\r\nUnit=m3\r\n"
    "[NET_001_DEV_501]\r\nMBusAddress=501\r\nName=Water\r\nEnabled=1\r\nSecondaryMBusAddress=12345678\r\n"
    "NumberOfValues=1\r\nConfiguredValues=1\r\n"
    "[NET_001_DEV_501_VAL_01]\r\nName=Water volume\r\nUnit=m3\r\n"
    "[NET_002]\r\nName=Cellar\r\nEnabled=1\r\nMBusDevices=5\r\nPort=2\r\nBaudrate=9600\r\n"
    "[NET_002_DEV_005]\r\nMBusAddress=5\r\nName=Cellar meter\r\nEnabled=1\r\nNumberOfValues=1\r\n"
    "[NET_002_DEV_005_VAL_01]\r\nName=Energy\r\nUnit=MWh\r\n";

// Section name -> "key=value" lines in file order.
inline QMap<QString, QStringList> Sections(const IniFile &ini)
{
    // Keys are upper-cased section names. QMap keeps its keys sorted, so sections come out in
    // alphabetical order, while the lines inside each section keep the order ReadSection gives.
    // Two names that differ only in case fall on one key, and the later section overwrites the
    // earlier one.
    QMap<QString, QStringList> out;
    for (const QString &section : ini.ReadSections()) {
        QStringList lines;
        for (const QString &key : ini.ReadSection(section))
            lines << key + QLatin1Char('=') + ini.ReadString(section, key, QString());
        out.insert(section.toUpper(), lines);
    }
    return out;
}

// Names come out in map order, which is sorted. The keys are upper case and startsWith compares
// case-sensitively, so the prefix has to be upper case too.
inline QStringList Keys(const QMap<QString, QStringList> &sections, const QString &prefix)
{
    QStringList names;
    for (auto it = sections.begin(); it != sections.end(); ++it) {
        if (it.key().startsWith(prefix))
            names << it.key();
    }
    return names;
}

inline QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the "<missing>" marker instead of empty bytes, so it
    // cannot pass for an expected empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class SettingsFixture : public ::testing::Test {
protected:
    // folder is declared before ini, so ini is destroyed first, while the folder is still there.
    TempDataFolder folder;
    std::unique_ptr<IniFile> ini;

    void load(const QByteArray &text = kTwoNets)
    {
        QFile file(folder.path("Tallymere.ini"));
        // An ASSERT inside a helper returns only from that helper, not from the test. After a
        // failed open, ini keeps its earlier value.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // The file is closed before IniFile opens it, so all the written bytes are on disk by
        // then.
        file.close();
        ini = std::make_unique<IniFile>(folder.path("Tallymere.ini"));
    }
    QByteArray fileBytes() const { return FileBytes(folder.path("Tallymere.ini")); }
    QString read(const char *section, const char *key) const
    {
        return ini->ReadString(section, key, QStringLiteral("<none>"));
    }
};

}  // namespace config_test
