/*
 * Turns M-Bus answers into a device's variables and stores them in the settings. ReadFromDevice
 * opens the net's port, sends SND_NKE, waits the net's NKEToUD2Pause, then asks for REQ_UD2 frames
 * one by one. TakeDecodedValues uses the telegram a search already holds in the bus buffer. Both
 * make each record a variable through ValueFromRecord, pass it to the row sink, keep the list in
 * m_values and write it through a ValueRecordTable.
 */
#include "station/config/load_from_device.h"

#include "common/clock.h"
#include "common/format_settings.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "mbus/transactions.h"
#include "station/config/search_log.h"
#include "station/config/value_table.h"
#include "station/value_format.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <exception>

#include "station/config/names.h"

namespace station_config {

namespace {

constexpr int MaxFrames = 10;
// Fifteen significant digits. Plain notation is used only for decimal exponents from -5 to 14; any
// other exponent gives exponent form.
constexpr int SignificantDigits = 15;
constexpr int SmallestPlainExponent = -5;

// Drops trailing zeros of the fraction, and the point with them.
QString TrimFraction(QString text)
{
    // Without a point the zeros belong to the integer and stay, so "100" is returned unchanged.
    // "1.2500" becomes "1.25" and "3.000" becomes "3".
    if (!text.contains(QLatin1Char('.')))
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Both readers write the variable sections through the same ValueRecordTable, and its SaveValues
// result is returned.
bool SaveValues(IniFile &settings, int netNumber, int address, const std::vector<TMBusValue> &values,
                bool configured)
{
    ValueRecordTable table;
    table.NetNumber = netNumber;
    table.DeviceAddress = address;
    table.Values = values;
    table.ConfiguredFlag = configured;
    return table.SaveValues(settings);
}

bool ReadStoredConfigured(const IniFile &settings, int netNumber, int address)
{
    return settings.ReadBool(StationConfiguration::DeviceSectionName(netNumber, address),
                             QStringLiteral("ConfiguredValues"), false);
}

} // namespace

QString GeneralNumberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == 0.0)
        return QStringLiteral("0");
    // The exponent after rounding to 15 digits: 9.999999999999999E14 becomes 1E15.
    const QString scientific = QString::number(value, 'e', SignificantDigits - 1);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    const int exponent = scientific.mid(e + 1).toInt();
    QString text;
    // Exponent form: 0.000001 gives "1.00000000000000e-06" with exponent -6, and its trimmed
    // mantissa gives "1E-6".
    if (exponent < SmallestPlainExponent || exponent >= SignificantDigits) {
        text = TrimFraction(scientific.left(e)).toUpper() + QStringLiteral("E") + QString::number(exponent);
    } else {
        // Keeps 15 significant digits in all. For 1234.5 the exponent is 3, so 11 decimals give
        // "1234.50000000000", trimmed to "1234.5". An exponent of 14 leaves no decimals.
        const int decimals = std::max(0, SignificantDigits - 1 - exponent);
        text = TrimFraction(QString::number(value, 'f', decimals));
    }
    // The separator is swapped last, because TrimFraction and the exponent split look for a point.
    return text.replace(QLatin1Char('.'), AppFormat().DecimalSeparator);
}

TMBusValue ValueFromRecord(const TMBUSVelicina &record, bool tariffSuffix)
{
    TMBusValue value;
    value.Name = record.Name;
    // A tariff of "-" means none, so only a real tariff adds "-T" and its text to the name.
    if (tariffSuffix && record.TariffText != QLatin1String("-"))
        value.Name += QStringLiteral("-T") + record.TariffText;
    value.Enabled = record.IsActual;
    // A text field (an identification, a model name) shows its text; a record without a
    // valid number shows what the record file would hold for it, not "nan".
    if (!record.Text.isEmpty())
        value.ValueText = record.Text;
    else if (!std::isfinite(record.Value))
        value.ValueText = NoDataText;
    else
        value.ValueText = GeneralNumberText(record.Value);
    value.Unit = record.Unit;
    value.Multiplier = GeneralNumberText(record.Coefficient);
    value.Function = record.Function;
    value.VIF = record.VifText;
    value.DIF = record.DifText;
    value.Storage = record.StorageText;
    value.Tariff = record.TariffText;
    value.Module = record.SubunitText;
    return value;
}

QString NormalizedSecondaryAddress(const QString &text)
{
    if (text.isEmpty() || text.size() > 8)
        return QString();
    // Only ASCII digits pass, at most eight of them. A sign, a blank or a letter gives an empty
    // result.
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    }
    return text.rightJustified(8, QLatin1Char('0'));
}

void ClearMeterTexts(TMBUS &bus)
{
    bus.MeterType.clear();
    bus.ManufacturerName.clear();
    bus.Manufacturer.clear();
}

DeviceValueLoader::DeviceValueLoader(TMBUS &bus, IniFile &settings) : m_bus(bus), m_settings(settings)
{
}

void DeviceValueLoader::show(const QString &text)
{
    if (m_status)
        m_status(text);
}

bool DeviceValueLoader::openPort(const TMBusNet &net)
{
    show(TranslateEllipsis("Initialization port"));
    // The port is closed before it is set, so a port left open by an earlier call is reopened with
    // this net's port and speed.
    AppClock().sleepMs(m_timing.portSettleMs);
    m_bus.Close();
    m_bus.SetPort(net.Port);
    m_bus.SetBaudrate(net.Baudrate);
    if (m_bus.Open())
        return true;
    show(PortOpenFailureText(m_bus.Comm, true));
    return false;
}

bool DeviceValueLoader::ReadFromDevice(const TMBusNet &net, const TMBusDevice &device)
{
    const int address = device.MBusAddress;
    // Only the address decides the path. On the secondary path the stored text is padded to eight
    // digits, and each answer's Id is compared with that text.
    const bool secondary = MeterPathOf(address) == MeterPath::Secondary;
    const QString asked = NormalizedSecondaryAddress(device.SecondaryMBusAddress);
    m_saveFailed = false;
    m_bus.SecondaryAddress = secondary ? asked : device.SecondaryMBusAddress;
    m_bus.TimeOut = BusMilliseconds(net.TimeOut);
    m_bus.CommandPause = BusMilliseconds(net.CommandPause);
    if (!openPort(net))
        return false;

    TransactionSettings settings;
    settings.Repeat = net.Repeat;
    settings.Pause = net.CommandPause;
    settings.ReqUd2Text = ReqUd2StatusText::Dialog;
    settings.Status = m_status;

    std::vector<TMBusValue> values;
    int decoded = 0;
    bool wrongMeter = false;
    try {
        m_bus.SetAddress(static_cast<std::uint8_t>(address));
        // A secondary address that is no number would select nobody; nothing is sent then.
        if ((!secondary || !asked.isEmpty()) && SndNkeWithRepeat(m_bus, address, settings)) {
            // The wait is NKEToUD2Pause steps of conversionStepMs. Events are processed between
            // steps so the dialog stays responsive while the meter recalculates.
            for (int s = 1; s <= net.NKEToUD2Pause; ++s) {
                show(TranslateFormat("Waiting for recalculating values(%is)", s));
                m_bus.WaitMs(m_timing.conversionStepMs);
                AppClock().processEvents();
            }
            bool fcb = false;
            // MaxMBusFrames is clamped to 1..MaxFrames: 0 reads one frame and 20 reads ten.
            int framesLeft = std::clamp(device.MaxMBusFrames, 1, MaxFrames);
            while (framesLeft > 0) {
                ClearMeterTexts(m_bus);
                if (!ReqUd2WithRepeat(m_bus, address, fcb, settings) || !m_bus.DecodeFrame())
                    break;
                // Another meter answering at 253 would give its variables to this device.
                if (secondary && m_bus.Id != asked) {
                    wrongMeter = true;
                    break;
                }
                ++decoded;
                // The MaxValues cap counts all frames of this read together, and records past it
                // are dropped.
                for (int r = 0; r < m_bus.RecordCount && values.size() < size_t(StationConfiguration::MaxValues); ++r) {
                    values.push_back(ValueFromRecord(m_bus.Records[r], true));
                    if (m_row)
                        m_row(static_cast<int>(values.size()) - 1, values.back());
                }
                // Each further frame is requested with the FCB flipped. The loop ends when no
                // frames are left or the meter reports no more records.
                fcb = !fcb;
                --framesLeft;
                if (!m_bus.MoreRecords)
                    break;
            }
        }
    } catch (const std::exception &e) {
        // An exception discards every decoded frame, so the read counts as not responding and
        // nothing is saved.
        qWarning() << "ReadFromDevice:" << e.what();
        decoded = 0;
    }
    m_bus.Close();
    if (decoded == 0 || wrongMeter) {
        show(Translate("The device is not responding"));
        return false;
    }
    // m_values is replaced before the save, so it holds the variables read even when the save
    // fails.
    m_values = std::move(values);
    if (!SaveValues(m_settings, net.NetNumber, address, m_values, true)) {
        // The meter answered: saying it did not would send the operator to the wrong place.
        m_saveFailed = true;
        show(Translate("Cannot save the configuration"));
        return false;
    }
    return true;
}

bool DeviceValueLoader::TakeDecodedValues(int netNumber, int address, SearchLog *log)
{
    if (!m_bus.DecodeFrame())
        return false;
    std::vector<TMBusValue> values;
    for (int r = 0; r < m_bus.RecordCount; ++r) {
        values.push_back(ValueFromRecord(m_bus.Records[r], false));
        const TMBusValue &v = values.back();
        if (log)
            log->WriteLog(QString::asprintf(v.Enabled ? "      [x]%02i - " : "      [ ]%02i - ", r + 1) + v.Name);
        if (m_row)
            m_row(r, v);
    }
    m_values = std::move(values);
    // The device's stored ConfiguredValues flag is written back unchanged, so a search does not
    // change it.
    SaveValues(m_settings, netNumber, address, m_values, ReadStoredConfigured(m_settings, netNumber, address));
    return true;
}

} // namespace station_config
