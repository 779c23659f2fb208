// Look-ups in the definition file.
#include "mbus/definitions.h"

#include "common/ini_file.h"
#include "mbus/bus.h"

#include <algorithm>
#include <cmath>

using namespace MBusDecode;

namespace {

QString Read(const IniFile *file, const QString &section, const QString &key, const QString &fallback)
{
    return file != nullptr ? file->ReadString(section, key, fallback) : fallback;
}

} // namespace

double MBusDecode::ParseCoefficient(const QString &text, double fallback)
{
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

bool TMBUS::LookupVif(const QString &vifText)
{
    using namespace Definitions;
    Name = Read(DefinitionFile, VifNames, vifText, QString());
    Unit = Read(DefinitionFile, VifUnits, vifText, DefaultUnit);
    Coefficient = ParseCoefficient(Read(DefinitionFile, VifCoefficients, vifText, QString()));
    const int decimals = DefinitionFile != nullptr
                             ? DefinitionFile->ReadInteger(VifDecimals, vifText, DefaultDecimals)
                             : DefaultDecimals;
    Decimals = std::clamp(decimals, 0, MaxDecimals);
    return !Name.isEmpty();
}

QString TMBUS::LookupMeterType(std::uint8_t medium)
{
    return Read(DefinitionFile, Definitions::MeterTypes, QString::asprintf("%02X", medium), QString());
}

QString TMBUS::LookupManufacturer(const QString &code)
{
    const QString name = Read(DefinitionFile, Definitions::Manufacturers, code, code);
    const qsizetype comma = name.indexOf(QLatin1Char(','));
    return comma >= 0 ? name.left(comma) : name;
}
