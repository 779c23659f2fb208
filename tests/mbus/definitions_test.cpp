// The definition file: look-ups with their defaults, coefficients with either decimal
// separator, and the shipped English and Czech files.
#include "common/ini_file.h"
#include "mbus/bus.h"
#include "mbus/definitions.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace test_support;

namespace {

using namespace MBusDecode;

// A coefficient is a finite number other than 0, within 10^-15 to 10^15 either side of 0;
// anything else is no coefficient at all, never 1 or 0 in its place.
TEST(Definitions, CoefficientsReadWithPointOrComma)
{
    const struct {
        const char *text;
        double value;   // 0: not sound
    } cases[] = {
        {"0.001", 0.001}, {"0,001", 0.001}, {" 2.5 ", 2.5}, {"10", 10}, {"-1", -1},
        {"1E-6", 1e-6}, {"2,5e3", 2500}, {"1e15", 1e15}, {"1e-15", 1e-15},
        {"", 0}, {"abc", 0}, {"1,000.5", 0}, {"inf", 0}, {"nan", 0}, {"1e999", 0},
        {"0", 0}, {"0.0", 0}, {"-0", 0}, {"0,001x", 0}, {"1e308", 0}, {"1e-300", 0},
    };
    for (const auto &c : cases) {
        const std::optional<double> coefficient = ParseCoefficient(QString::fromLatin1(c.text));
        EXPECT_EQ(coefficient.has_value(), c.value != 0) << c.text;
        if (coefficient) {
            EXPECT_DOUBLE_EQ(*coefficient, c.value) << c.text;
        }
    }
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

    const DefinitionIndex &index() { return m_bus->IndexedDefinitions(); }

    IniFile m_file;
    std::unique_ptr<TMBUS> m_bus = std::make_unique<TMBUS>();
};

// A row without a sound coefficient (none, or one that is no number) still names its
// records, but says it cannot scale them.
TEST_F(LookupTest, VifRowsAndTheirDefaults)
{
    const struct {
        const char *key;
        bool found;
        const char *name;
        const char *unit;
        double coefficient;
        int decimals;
        bool sound;
    } cases[] = {
        {"13", true, "Volume", "m^3", 0.001, 2, true},
        {"fb0d", true, "*Something", "-", 1.0, 3, false},   // keys match without regard to case
        {"22", true, "", "-", 1.0, Definitions::MaxDecimals, false},
        {"23", true, "", "-", 1.0, 0, false},
        {"7C", false, "", "-", 1.0, 3, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const VifLookup found = index().FindVif(QLatin1String(c.key));
        ASSERT_EQ(found.row != nullptr, c.found);
        const VifRow row = found.row != nullptr ? *found.row : VifRow();
        EXPECT_EQ(row.name, QLatin1String(c.name));
        EXPECT_EQ(row.unit, QLatin1String(c.unit));
        EXPECT_DOUBLE_EQ(row.coefficient, c.coefficient);
        EXPECT_EQ(row.decimals, c.decimals);
        EXPECT_EQ(row.coefficientSound, c.sound);
    }
    EXPECT_EQ(index().UnsoundCoefficientKeys(), QStringList({"FB0D", "22", "23"}));
    EXPECT_FALSE(index().Refused());
    EXPECT_EQ(index().ProblemText(false),
              QStringLiteral("The definition file has no valid coefficient, values are recorded as NODATA:  (VIF FB0D, 22, 23)"));
}

// The index is built once from the file: sections and keys match without regard to case,
// the first of two equal keys wins, and a key that is no hex chain never matches.
TEST(DefinitionIndex, ReadsTheFileAsTheSettingsFilesDo)
{
    IniFile file;
    file.SetText(QStringLiteral("[vif_names]\nfd0d=First\nFD0D=Second\n13=Volume\nzz=Nothing\n"
                                "[Vif_Units]\nFd0D=V\n[VIF_COEFS]\nfd0d=0,5\n[manufacturer]\nkam=Kamstrup, DK\n"
                                "[METER_TYPE]\n0a=Cooling\n"));
    const DefinitionIndex index(file);
    const VifLookup found = index.FindVif(QStringLiteral("FD0D"));
    ASSERT_NE(found.row, nullptr);
    EXPECT_EQ(found.row->name, QStringLiteral("First"));
    EXPECT_EQ(found.row->unit, QStringLiteral("V"));
    EXPECT_DOUBLE_EQ(found.row->coefficient, 0.5);
    EXPECT_EQ(found.row->decimals, Definitions::DefaultDecimals);
    EXPECT_EQ(index.FindVif(QStringLiteral("ZZ")).row, nullptr);
    EXPECT_EQ(index.Manufacturer(QStringLiteral("KAM")), QStringLiteral("Kamstrup"));
    EXPECT_EQ(index.Manufacturer(QStringLiteral("ABB")), QStringLiteral("ABB"));
    EXPECT_EQ(index.MeterType(0x0A), QStringLiteral("Cooling"));
}

// The bus object indexes the file it is given; a file changed in place is indexed again
// on request.
TEST_F(LookupTest, TheIndexFollowsTheDefinitionFile)
{
    ASSERT_NE(index().FindVif(QStringLiteral("13")).row, nullptr);
    IniFile other;
    other.SetText(QStringLiteral("[VIF_NAMES]\n13=Water\n[VIF_COEFS]\n13=1\n"));
    m_bus->DefinitionFile = &other;
    ASSERT_NE(index().FindVif(QStringLiteral("13")).row, nullptr);
    EXPECT_EQ(index().FindVif(QStringLiteral("13")).row->name, QStringLiteral("Water"));

    other.SetText(QStringLiteral("[VIF_NAMES]\n13=Cold water\n[VIF_COEFS]\n13=1\n"));
    m_bus->IndexDefinitions();
    EXPECT_EQ(index().FindVif(QStringLiteral("13")).row->name, QStringLiteral("Cold water"));

    m_bus->DefinitionFile = nullptr;
    EXPECT_EQ(index().FindVif(QStringLiteral("13")).row, nullptr);
    EXPECT_FALSE(index().Refused());
}

TEST_F(LookupTest, MeterTypesByTwoHexDigits)
{
    EXPECT_EQ(index().MeterType(0x0A), QStringLiteral("Cooling (outlet)"));
    EXPECT_EQ(index().MeterType(0x10), QString());
}

TEST_F(LookupTest, ManufacturerNameUpToTheFirstComma)
{
    EXPECT_EQ(index().Manufacturer(QStringLiteral("KAM")), QStringLiteral("Kamstrup"));
    EXPECT_EQ(index().Manufacturer(QStringLiteral("ABB")), QStringLiteral("ABB"));
    EXPECT_EQ(index().Manufacturer(QStringLiteral("XYZ")), QStringLiteral("XYZ"));
}

// A file that cannot be read, or holds no names or no coefficients (empty, random bytes,
// cut short before its coefficients, another kind of file), is refused as a whole; one
// cut inside its coefficients leaves the rows after the cut without one.
TEST(DefinitionIndex, DamagedFilesAreRefused)
{
    TempDataFolder folder;
    QFile shipped(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray whole = shipped.readAll();
    const qsizetype coefficients = whole.indexOf("[VIF_COEFS]");
    const qsizetype decimals = whole.indexOf("[VIF_DPS]");
    QByteArray random(4096, '\0');
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 7919 + 13) % 251);
    const struct {
        const char *what;
        QByteArray contents;
        bool refused;
        bool unsoundRows;
    } cases[] = {
        {"whole", whole, false, false},
        {"empty", QByteArray(), true, false},
        {"random bytes", random, true, false},
        {"cut before its coefficients", whole.left(coefficients - 10), true, false},
        {"cut inside its coefficients", whole.left((coefficients + decimals) / 2), false, true},
        {"cut inside its decimals", whole.left(decimals + 200), false, false},
        {"only meter types", QByteArray("[METER_TYPE]\n04=Heat\n"), true, false},
        {"over-large", whole + QByteArray(IniFile::MaxFileSize, ';'), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.path(QStringLiteral("MBusdef.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        file.close();
        const IniFile ini(path);
        const DefinitionIndex index(ini);
        EXPECT_EQ(index.Refused(), c.refused);
        EXPECT_EQ(!index.UnsoundCoefficientKeys().isEmpty(), c.unsoundRows);
        EXPECT_EQ(index.ProblemText(false).isEmpty(), !c.refused && !c.unsoundRows);
        if (c.refused) {
            EXPECT_TRUE(index.ProblemText(false).contains(path)) << index.ProblemText(false).toStdString();
        }
    }
    const DefinitionIndex missing(IniFile(folder.path(QStringLiteral("NoSuchFile.ini"))));
    EXPECT_TRUE(missing.Refused());
    EXPECT_EQ(missing.RefusedReason(), QStringLiteral("the file does not exist"));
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
        const double value = ParseCoefficient(coefficient).value_or(-1.0);
        EXPECT_GT(value, 0.0) << coefficient.toStdString();
        const int decimals = file.ReadInteger(Definitions::VifDecimals, key, -1);
        EXPECT_GE(decimals, 0);
        EXPECT_LE(decimals, Definitions::MaxDecimals);
    }
    for (const QString &section : VifSections)
        EXPECT_EQ(Keys(file, section).size(), seen.size()) << section.toStdString();
}

// Our unit texts in the base unit of their quantity.
struct ShownUnit {
    const char *unit;
    const char *base;
    double factor;
};

const ShownUnit ShownUnits[] = {
    {"kWh", "Wh", 1e3}, {"MWh", "Wh", 1e6}, {"MJ", "J", 1e6}, {"GJ", "J", 1e9},
    {"m^3", "m^3", 1}, {"kg", "kg", 1}, {"t", "kg", 1e3},
    {"s", "s", 1}, {"min", "s", 60}, {"h", "s", 3600}, {"d", "s", 86400},
    {"kW", "W", 1e3}, {"MW", "W", 1e6}, {"MJ/h", "J/h", 1e6}, {"GJ/h", "J/h", 1e9},
    {"m^3/h", "m^3/h", 1}, {"kg/h", "kg/h", 1},
    {"°C", "°C", 1}, {"K", "K", 1}, {"bar", "bar", 1}, {"V", "V", 1}, {"A", "A", 1},
};

// A range of VIF codes whose raw value is raw x 10^(n + exponent) x factor of the base
// unit, n counted from the first code of the range (EN 13757-3 tables of VIF codes).
struct VifRange {
    const char *prefix;   // "" for a primary VIF, "FD" or "FB" for an extension
    int first;
    int last;
    const char *base;
    int exponent;
    double factor;
};

const VifRange StandardRanges[] = {
    {"", 0x00, 0x07, "Wh", -3, 1}, {"", 0x08, 0x0F, "J", 0, 1}, {"", 0x10, 0x17, "m^3", -6, 1},
    {"", 0x18, 0x1F, "kg", -3, 1}, {"", 0x28, 0x2F, "W", -3, 1}, {"", 0x30, 0x37, "J/h", 0, 1},
    {"", 0x38, 0x3F, "m^3/h", -6, 1}, {"", 0x40, 0x47, "m^3/h", -7, 60},
    {"", 0x48, 0x4F, "m^3/h", -9, 3600}, {"", 0x50, 0x57, "kg/h", -3, 1},
    {"", 0x58, 0x5B, "°C", -3, 1}, {"", 0x5C, 0x5F, "°C", -3, 1}, {"", 0x60, 0x63, "K", -3, 1},
    {"", 0x64, 0x67, "°C", -3, 1}, {"", 0x68, 0x6B, "bar", -3, 1},
    {"FD", 0x40, 0x4F, "V", -9, 1}, {"FD", 0x50, 0x5F, "A", -12, 1},
    {"FB", 0x00, 0x01, "Wh", 5, 1}, {"FB", 0x08, 0x09, "J", 8, 1}, {"FB", 0x10, 0x11, "m^3", 2, 1},
    {"FB", 0x18, 0x19, "kg", 5, 1}, {"FB", 0x28, 0x29, "W", 5, 1}, {"FB", 0x30, 0x31, "J/h", 8, 1},
    {"FB", 0x74, 0x77, "°C", -3, 1}, {"FB", 0x78, 0x7F, "W", -3, 1},
};

// Time units of the durations: seconds, minutes, hours, days for n = 0 to 3.
const double DurationSeconds[] = {1, 60, 3600, 86400};

// Decimals that show one step of the raw value: 10^-k shows k decimals.
int ResolutionDecimals(double coefficient)
{
    return std::max(0, static_cast<int>(std::ceil(-std::log10(coefficient) - 1e-9)));
}

void ExpectScale(const IniFile &file, const QString &key, const char *base, double rawInBase)
{
    SCOPED_TRACE(key.toStdString());
    const QString unit = file.ReadString(Definitions::VifUnits, key, QString());
    const double coefficient =
        ParseCoefficient(file.ReadString(Definitions::VifCoefficients, key, QString())).value_or(-1.0);
    const ShownUnit *shown = nullptr;
    for (const ShownUnit &u : ShownUnits) {
        if (unit == QString::fromUtf8(u.unit))
            shown = &u;
    }
    ASSERT_NE(shown, nullptr) << "unit " << unit.toStdString();
    EXPECT_STREQ(shown->base, base);
    EXPECT_NEAR(coefficient * shown->factor, rawInBase, rawInBase * 1e-12);
    EXPECT_EQ(file.ReadInteger(Definitions::VifDecimals, key, -1), ResolutionDecimals(coefficient));
}

// Each coefficient turns the raw number into the unit shown, and the decimals show one step of it.
TEST(ShippedDefinitions, CoefficientsAndDecimalsFollowTheStandardsScales)
{
    const IniFile file(EnglishFile);
    for (const VifRange &range : StandardRanges) {
        for (int code = range.first; code <= range.last; ++code) {
            const int n = code - range.first;
            ExpectScale(file, QString::asprintf("%s%02X", range.prefix, code), range.base,
                        std::pow(10.0, n + range.exponent) * range.factor);
        }
    }
    // On time, operating time, averaging and actuality durations.
    for (int first : {0x20, 0x24, 0x70, 0x74}) {
        for (int n = 0; n < 4; ++n)
            ExpectScale(file, QString::asprintf("%02X", first + n), "s", DurationSeconds[n]);
    }
    // Every other row: a whole raw step stays visible. Dates and times (6D, the future one
    // ED7E and the time stamps of VIFE 6F, type F) show as YYYYMMDD.hhmm.
    const QStringList dateTimes{QStringLiteral("6D"), QStringLiteral("ED7E"), QStringLiteral("AD6F"),
                                QStringLiteral("BB6F"), QStringLiteral("DA6F"), QStringLiteral("DE6F")};
    for (const QString &key : Keys(file, Definitions::VifNames)) {
        if (dateTimes.contains(key))
            continue;
        const double coefficient =
            ParseCoefficient(file.ReadString(Definitions::VifCoefficients, key, QString())).value_or(1.0);
        EXPECT_EQ(file.ReadInteger(Definitions::VifDecimals, key, -1), ResolutionDecimals(coefficient))
            << key.toStdString();
    }
    for (const QString &key : dateTimes)
        EXPECT_EQ(file.ReadInteger(Definitions::VifDecimals, key, -1), 4) << key.toStdString();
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
