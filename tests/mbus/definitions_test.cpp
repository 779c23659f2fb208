// The definition file: look-ups with their defaults, coefficients with either decimal
// separator, and the shipped English and Czech files.
#include "common/ini_file.h"
#include "mbus/bus.h"
#include "mbus/definitions.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace MBusDecode;

TEST(Definitions, CoefficientsReadWithPointOrComma)
{
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {"0.001", 0.001}, {"0,001", 0.001}, {" 2.5 ", 2.5}, {"10", 10}, {"-1", -1},
        {"1E-6", 1e-6}, {"2,5e3", 2500},
        {"", 1.0}, {"abc", 1.0}, {"1,000.5", 1.0}, {"inf", 1.0}, {"nan", 1.0}, {"1e999", 1.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(ParseCoefficient(QString::fromLatin1(c.text)), c.value) << c.text;
}

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_file.SetText(QStringLiteral(
            "[VIF_NAMES]\n13=Volume\nFB0D=*Something\n"
            "[VIF_UNITS]\n13=m^3\n"
            "[VIF_COEFS]\n13=0,001\nFB0D=x\n"
            "[VIF_DPS]\n13=2\nFB0D=two\n22=99\n23=-4\n"
            "[METER_TYPE]\n0A=Cooling (outlet)\n"
            "[MANUFACTURER]\nKAM=Kamstrup, Skanderborg, Denmark\nABB=ABB\n"));
        m_bus->DefinitionFile = &m_file;
    }

    IniFile m_file;
    std::unique_ptr<TMBUS> m_bus = std::make_unique<TMBUS>();
};

TEST_F(LookupTest, VifRowsAndTheirDefaults)
{
    const struct {
        const char *key;
        bool named;
        const char *name;
        const char *unit;
        double coefficient;
        int decimals;
    } cases[] = {
        {"13", true, "Volume", "m^3", 0.001, 2},
        {"fb0d", true, "*Something", "-", 1.0, 3},   // keys match without regard to case
        {"22", false, "", "-", 1.0, Definitions::MaxDecimals},
        {"23", false, "", "-", 1.0, 0},
        {"7C", false, "", "-", 1.0, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(m_bus->LookupVif(QLatin1String(c.key)), c.named);
        EXPECT_EQ(m_bus->Name, QLatin1String(c.name));
        EXPECT_EQ(m_bus->Unit, QLatin1String(c.unit));
        EXPECT_DOUBLE_EQ(m_bus->Coefficient, c.coefficient);
        EXPECT_EQ(m_bus->Decimals, c.decimals);
    }
}

TEST_F(LookupTest, MeterTypesByTwoHexDigits)
{
    EXPECT_EQ(m_bus->LookupMeterType(0x0A), QStringLiteral("Cooling (outlet)"));
    EXPECT_EQ(m_bus->LookupMeterType(0x10), QString());
}

TEST_F(LookupTest, ManufacturerNameUpToTheFirstComma)
{
    EXPECT_EQ(m_bus->LookupManufacturer(QStringLiteral("KAM")), QStringLiteral("Kamstrup"));
    EXPECT_EQ(m_bus->LookupManufacturer(QStringLiteral("ABB")), QStringLiteral("ABB"));
    EXPECT_EQ(m_bus->LookupManufacturer(QStringLiteral("XYZ")), QStringLiteral("XYZ"));
}

// ---- the shipped files

const QString EnglishFile = QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini");
const QString CzechFile = QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef_cz.ini");

const QStringList VifSections = {Definitions::VifNames, Definitions::VifUnits,
                                 Definitions::VifCoefficients, Definitions::VifDecimals};

QStringList Keys(const IniFile &file, const QString &section)
{
    QStringList keys;
    for (const QString &key : file.ReadSection(section)) {
        if (!key.isEmpty())
            keys << key;
    }
    return keys;
}

TEST(ShippedDefinitions, BothLanguagesHoldTheSameRowsAndNumbers)
{
    const IniFile english(EnglishFile);
    const IniFile czech(CzechFile);
    for (const QString &section : VifSections + QStringList{Definitions::MeterTypes, Definitions::Manufacturers}) {
        SCOPED_TRACE(section.toStdString());
        EXPECT_EQ(Keys(english, section), Keys(czech, section));
        EXPECT_FALSE(Keys(english, section).isEmpty());
    }
    int translated = 0;
    for (const QString &key : Keys(english, Definitions::VifNames)) {
        SCOPED_TRACE(key.toStdString());
        for (const QString &section : {Definitions::VifUnits, Definitions::VifCoefficients, Definitions::VifDecimals})
            EXPECT_EQ(english.ReadString(section, key, QString()), czech.ReadString(section, key, QString()));
        const QString en = english.ReadString(Definitions::VifNames, key, QString());
        const QString cz = czech.ReadString(Definitions::VifNames, key, QString());
        EXPECT_EQ(en.startsWith(QLatin1Char('*')), cz.startsWith(QLatin1Char('*')));
        if (en != cz)
            ++translated;
    }
    EXPECT_GT(translated, Keys(english, Definitions::VifNames).size() * 9 / 10);
}

TEST(ShippedDefinitions, EveryVifRowIsComplete)
{
    const IniFile file(EnglishFile);
    const QRegularExpression hexKey(QStringLiteral("^([0-9A-F]{2})+$"));
    QSet<QString> seen;
    for (const QString &key : Keys(file, Definitions::VifNames)) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(hexKey.match(key).hasMatch());
        EXPECT_FALSE(seen.contains(key));
        seen.insert(key);
        const QString name = file.ReadString(Definitions::VifNames, key, QString());
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(name.contains(QLatin1Char('\t')));
        for (const QString &section : {Definitions::VifUnits, Definitions::VifCoefficients, Definitions::VifDecimals})
            EXPECT_TRUE(file.ValueExists(section, key)) << section.toStdString();
        const QString coefficient = file.ReadString(Definitions::VifCoefficients, key, QString());
        const double value = ParseCoefficient(coefficient, -1.0);
        EXPECT_GT(value, 0.0) << coefficient.toStdString();
        const int decimals = file.ReadInteger(Definitions::VifDecimals, key, -1);
        EXPECT_GE(decimals, 0);
        EXPECT_LE(decimals, Definitions::MaxDecimals);
    }
    for (const QString &section : VifSections)
        EXPECT_EQ(Keys(file, section).size(), seen.size()) << section.toStdString();
}

// Every primary VIF that carries a quantity, and the common extensions, have a row.
TEST(ShippedDefinitions, CoversTheQuantitiesOfTheStandard)
{
    const IniFile file(EnglishFile);
    QStringList required;
    for (int vif = 0x00; vif <= 0x6D; ++vif)
        required << QString::asprintf("%02X", vif);
    for (int vif = 0x6E; vif <= 0x7A; ++vif) {
        if (vif != 0x6F)
            required << QString::asprintf("%02X", vif);
    }
    for (int e : {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x17, 0x1A, 0x1B, 0x3A, 0x60, 0x61})
        required << QString::asprintf("FD%02X", e);
    for (int e = 0x40; e <= 0x5F; ++e)
        required << QString::asprintf("FD%02X", e);
    for (int e : {0x00, 0x01, 0x08, 0x09, 0x10, 0x11, 0x21, 0x22, 0x23, 0x28, 0x29, 0x58, 0x5C, 0x60, 0x64})
        required << QString::asprintf("FB%02X", e);
    for (const QString &key : required)
        EXPECT_TRUE(file.ValueExists(Definitions::VifNames, key)) << key.toStdString();

    // Dates, identifiers and error flags are not enabled by default.
    for (const char *key : {"6C", "6D", "78", "79", "7A", "FD08", "FD0C", "FD0E", "FD0F", "FD10", "FD17"})
        EXPECT_TRUE(file.ReadString(Definitions::VifNames, QLatin1String(key), QString()).startsWith(QLatin1Char('*')))
            << key;
    // The fabrication number is a whole number as the meter sends it.
    EXPECT_EQ(file.ReadString(Definitions::VifCoefficients, QStringLiteral("78"), QString()), QStringLiteral("1"));
    EXPECT_EQ(file.ReadInteger(Definitions::VifDecimals, QStringLiteral("78"), -1), 0);

    for (int medium = 0x00; medium <= 0x0F; ++medium)
        EXPECT_FALSE(file.ReadString(Definitions::MeterTypes, QString::asprintf("%02X", medium), QString()).isEmpty())
            << medium;
    for (const char *code : {"ABB", "ACW", "AMT", "EDC", "EFE", "ELS", "ELV", "GWF", "HYD", "KAM", "LSE", "LSZ",
                             "LUG", "NZR", "PAD", "RAM", "REL", "SBC", "SEN", "SLB", "SPX", "SVM", "TEC", "ZRM"})
        EXPECT_TRUE(file.ValueExists(Definitions::Manufacturers, QLatin1String(code))) << code;
}

} // namespace
