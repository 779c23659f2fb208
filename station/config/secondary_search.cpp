/*
 * Searches secondary addresses by walking eight-digit patterns. Each probe selects a pattern whose
 * unfixed digits are wildcards and waits for any byte. With no answer, advance moves to the next
 * pattern. An answer goes to collides, which asks REQ_UD2 and judges the frame. A collision fixes
 * one more digit; a clean frame goes to takeMeter. m_digits, m_depth, m_stop, m_tooMany and
 * m_stats carry the walk's state between these steps. KnownSecondarySearch reuses the device
 * helpers for one typed address.
 */
#include "station/config/secondary_search.h"

#include "common/clock.h"
#include "common/lang.h"
#include "common/ui_services.h"
#include "mbus/frames.h"

#include <exception>

#include "station/config/names.h"

namespace station_config {

namespace {

// The digit value that PatternText prints as 'F' and PatternMatches takes as any digit; every
// position after the current depth holds it.
constexpr std::uint8_t Wildcard = 15;
// Index of the eighth and last digit; depth runs from 0 to 7.
constexpr int LastDepth = 7;

} // namespace

QString PatternText(const SearchDigits &digits)
{
    QString text;
    // Digits 0 to 9 print as themselves and anything above as 'F': digits 1, 2 then six wildcards
    // give "12FFFFFF".
    for (std::uint8_t d : digits)
        text += d <= 9 ? QChar(QLatin1Char('0' + d)) : QChar(QLatin1Char('F'));
    return text;
}

bool PatternMatches(const QString &identification, const QString &pattern)
{
    // Lengths must be equal; an 'F' of the pattern accepts any character, others must match
    // exactly. "12345678" matches "12FFFFFF", "13345678" does not.
    if (identification.size() != pattern.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != QLatin1Char('F') && pattern[i] != identification[i])
            return false;
    }
    return true;
}

bool SecondarySearch::SelectByPattern(const SearchDigits &digits)
{
    std::uint8_t id[4];
    for (int i = 0; i < 4; ++i)
        id[i] = static_cast<std::uint8_t>(digits[2 * i] * 16 + digits[2 * i + 1]);
    m_bus.SelectSecondary(id);
    // Any byte counts as an answer, so garbled replies of several meters still count as one.
    return m_bus.WaitAnyByte();
}

bool SecondarySearch::Run()
{
    SearchRunning running(m_running);
    m_stats = Statistics();
    m_patterns.clear();
    LoadDevices();
    // A list that did not parse stops the search before the port is opened.
    if (!m_listParsed) {
        // Saving at the end would write back only the part of the list that was read.
        status(Translate("Wrong address format"));
        return false;
    }
    if (!CommonStart(SearchLog::Secondary))
        return false;
    try {
        walk();
    } catch (const std::exception &e) {
        EndAfterError("SecondarySearch:", e);
        return false;
    }
    AppClock().processEvents();
    EndControls();
    m_log.CloseLog();
    return true;
}

void SecondarySearch::walk()
{
    QString progress = QStringLiteral("Test");
    m_digits.fill(0);
    m_depth = 0;
    m_tooMany = false;
    m_stop = false;
    m_ui.setStopVisible(true);
    EnableSearchControls(false);
    m_log.WriteLog(QStringLiteral("Start searching"));
    bool yesToAll = false;
    int fullCollisions = 0;

    while (!m_stop && !m_tooMany) {
        // The probe row sits after the last device.
        CurrentIndex = RecordCount();
        // Every digit past the depth becomes a wildcard again; this also clears a digit that
        // advance left above 9.
        for (int i = m_depth + 1; i <= LastDepth; ++i)
            m_digits[static_cast<size_t>(i)] = Wildcard;
        const QString pattern = PatternText(m_digits);
        if (!FreeInternalAddress(FirstInternalAddress) || RecordCount() >= MaxNetDevices) {
            m_log.WriteLog(QStringLiteral("Error: Too many addresses"));
            m_tooMany = true;
            break;
        }
        fillGrid();
        progress += QLatin1Char('.');
        m_ui.showProbeRow(NextInternalAddress, progress, pattern);
        status(Translate("Select secondary address #") + pattern);
        setResult(QString());

        m_bus.Flush();
        m_bus.TimeOut = BusMilliseconds(m_timing.probeTimeOutMs);
        ++m_stats.probes;
        m_patterns << pattern;
        const bool answered = SelectByPattern(m_digits);
        if (answered) {
            m_log.WriteLog(pattern + QStringLiteral(" - reply 'E5'"));
            setResult(Translate("OK"));
        } else {
            m_log.WriteLog(pattern);
            setResult(Translate("NO REPLY"));
        }
        AppClock().processEvents();
        AppClock().sleepMs(m_timing.probePauseMs);
        // No answer ends any run of full-length collisions and moves to the next pattern.
        if (!answered) {
            fullCollisions = 0;
            if (!advance())
                break;
            continue;
        }

        int tries = 0;
        if (collides(pattern, tries)) {
            ++m_stats.collisions;
            setResult(Translate("COLLISION"));
            QString line = QStringLiteral("COLLISION");
            if (m_decodeFailed)
                line += QStringLiteral(" Decode");
            if (m_extraBytes)
                line += QStringLiteral(" Extra");
            if (m_parity)
                line += QStringLiteral(" Parity");
            m_log.WriteLog(line);
            logCollisionBuffer();
            AppClock().sleepMs(m_timing.collisionPauseMs);
            if (m_received) {
                const QString text = m_bus.IdText();
                if (!PatternMatches(text, pattern))
                    m_log.WriteLog(QStringLiteral("Not equal address: ") + text + QLatin1Char(' ') + pattern);
                else if (!m_bus.IdIsNumeric())
                    m_log.WriteLog(QStringLiteral("Not valid address: ") + text);
            }
            // Below the last depth a collision fixes the next digit at 0, so the same prefix is
            // probed with one wildcard fewer.
            if (m_depth < LastDepth) {
                ++m_depth;
                m_digits[static_cast<size_t>(m_depth)] = 0;
                continue;
            }
            // At full length the same pattern is retried until MaxFullAddressCollisions collisions
            // in a row; then it counts as unresolved and the walk moves on.
            if (++fullCollisions < MaxFullAddressCollisions)
                continue;
            ++m_stats.unresolved;
            fullCollisions = 0;
            m_log.WriteLog(QStringLiteral("Unresolved collision: ") + pattern);
            status(Translate("Unresolved collision: ") + pattern);
            if (!advance())
                break;
            continue;
        }
        fullCollisions = 0;
        // No try was made only when m_stop was already set, so the while condition ends the walk.
        if (tries == 0)
            continue;   // stopped before the first try: the loop ends

        setResult(Translate("NO COLLISION"));
        // takeMeter returns false only when no internal address is left.
        if (!takeMeter(pattern, yesToAll))
            break;
        m_ui.showCurrentDevice(CurrentIndex);
        fillGrid();
        AppClock().sleepMs(m_timing.meterFoundPauseMs);
        progress = Translate("Test");
        if (!advance())
            break;
    }

    m_bus.Close();
    // Last device current, or 0 when the table is empty.
    CurrentIndex = std::max(RecordCount() - 1, 0);
    m_ui.hideProbeRow();
    m_ui.showCurrentDevice(CurrentIndex);
    if (SaveDevices()) {
        // Twins that no try could tell apart were not added: the operator learns of them here,
        // not only from the search log.
        status(m_stats.unresolved > 0 ? Translate("End of search") + QStringLiteral(" - ")
                                            + TranslateFormat("unresolved collisions: %i", m_stats.unresolved)
                                      : Translate("End of search"));
    } else {
        // The meters found are not on the disk: the operator must not read "End of search"
        // as if they were.
        status(Translate("Cannot save the configuration"));
        m_log.WriteLog(QStringLiteral("Cannot save the configuration"));
    }
    if (m_stop)
        m_log.WriteLog(QStringLiteral("Stopped by user"));
    m_log.WriteLog(QStringLiteral("End of search"));
}

// Up to probeTries REQ_UD2s to the selected meter, ending at the first long frame; the flags of
// that frame decide the result.
bool SecondarySearch::collides(const QString &pattern, int &tries)
{
    m_received = false;
    m_decodeFailed = false;
    m_extraBytes = false;
    m_parity = false;
    tries = 0;
    for (int t = 1; t <= m_timing.probeTries && !m_stop; ++t) {
        ++tries;
        AppClock().sleepMs(m_timing.tryPauseMs);
        m_bus.Flush();
        status(QString::asprintf("%i/%i: ", t, m_timing.probeTries) + Translate("Send REQ_UD2 #") + pattern);
        setResult(QString());
        m_bus.SetAddress(MBusLink::SelectedAddress);
        m_bus.ParityError = false;
        m_bus.TimeOut = BusMilliseconds(m_timing.probeTimeOutMs);
        ClearMeterTexts(m_bus);
        m_bus.ReqUd2(0);
        if (m_bus.ReceiveLongFrame()) {
            // Only the try that brought a frame says whether it was clean: an earlier try
            // that timed out says nothing about colliding meters.
            m_received = true;
            m_decodeFailed = !m_bus.DecodeFrame();
            m_extraBytes = m_bus.Available() > 0;
            m_parity = m_bus.ParityError;
            setResult(QStringLiteral("OK"));
            break;
        }
        setResult(Translate("NO REPLY"));
        AppClock().processEvents();
    }
    // An answered selection followed by no whole frame in any try counts as a failed decode, and
    // so as a collision.
    if (tries > 0 && !m_received) {
        // A meter answered the selection but never sent a whole telegram: several meters
        // garbling each other look just like that.
        m_decodeFailed = true;
        AppClock().sleepMs(m_timing.tryPauseMs);
        m_bus.Flush();
    }
    return m_decodeFailed || m_extraBytes || m_parity;
}

void SecondarySearch::logCollisionBuffer()
{
    QString line = QStringLiteral("COLLISION BUFFER:");
    for (const char byte : m_bus.FrameBytes())
        line += QString::asprintf(" %02X", static_cast<std::uint8_t>(byte));
    m_log.WriteLog(line);
}

// True for every outcome but a table without a free internal address, so refused or listed meters
// do not end the walk.
bool SecondarySearch::takeMeter(const QString &pattern, bool &yesToAll)
{
    const QString text = m_bus.IdText();
    const QString foundText = text + QStringLiteral(" - Found ") + m_bus.MeterType + QLatin1Char(' ') + m_bus.ManufacturerName;
    // An answer from outside the probed pattern is some other, late answer; an
    // identification with hexadecimal digits cannot be selected again, and every readout
    // of it would fail.
    if (!PatternMatches(text, pattern)) {
        ++m_stats.refused;
        m_log.WriteLog(QStringLiteral("Not equal address: ") + text + QLatin1Char(' ') + pattern);
        return true;
    }
    if (!m_bus.IdIsNumeric()) {
        ++m_stats.refused;
        m_log.WriteLog(QStringLiteral("Not valid address: ") + text);
        return true;
    }
    if (IsSecondaryListed(text)) {
        // Not added, so it has no internal address of this search: the line names the device
        // that lists it instead.
        ++m_stats.listed;
        const TMBusDevice *listing = ListingDevice(text);
        m_log.WriteLog(foundText + QStringLiteral(" (listed as ") + (listing ? DeviceText(*listing) : text)
                       + QLatin1Char(')'));
        return true;
    }
    // The meter keeps the internal address under which its section was stored; when that
    // one and every address above it are taken, the lowest free one serves.
    const int storedAddress = InternalAddressOfSecondary(text);
    // Neither the stored address nor the lowest free one is available: the walk is ended through
    // m_tooMany.
    if (!FreeInternalAddress(storedAddress) && !FreeInternalAddress(FirstInternalAddress)) {
        m_log.WriteLog(QStringLiteral("Error: Too many addresses"));
        m_tooMany = true;
        return false;
    }
    // The variables of a restored meter are read again only when the operator says so.
    bool restored = false;
    TMBusDevice &d = appendFoundDevice(storedAddress, restored);
    // Only a meter new to the net is marked ExtendedID.
    if (!restored)
        d.ExtendedID = true;
    const QString storedType = d.Type;
    TakeIdentity(true, yesToAll);
    // A restored meter keeps its stored type over the one TakeIdentity read.
    if (restored && !storedType.isEmpty())
        d.Type = storedType;
    ++m_stats.appended;
    m_log.WriteLog(foundText + QStringLiteral("(int.") + QString::number(d.MBusAddress) + QLatin1Char(')'));
    return true;
}

// Counts the digit at the current depth up and carries back to shallower digits past 9. Example:
// depth 1 with digits 1, 9 gives depth 0 with digit 2. False once the first digit passes 9: the
// walk is complete.
bool SecondarySearch::advance()
{
    ++m_digits[static_cast<size_t>(m_depth)];
    while (m_digits[static_cast<size_t>(m_depth)] > 9) {
        if (m_depth == 0)
            return false;
        --m_depth;
        ++m_digits[static_cast<size_t>(m_depth)];
    }
    return true;
}

bool KnownSecondarySearch::Execute()
{
    return search(nullptr);
}

bool KnownSecondarySearch::Run(const QString &secondaryAddress)
{
    return search(&secondaryAddress);
}

// Closes the port and the log that CommonStart opened, so every refusal in search ends the same
// way.
bool KnownSecondarySearch::refuse(const QString &logText, const QString &shown)
{
    m_log.WriteLog(logText);
    m_bus.Close();
    m_log.CloseLog();
    status(shown);
    // The address was typed into an input box that is gone by now; a line in the status
    // bar alone is easily missed, so the refusal is also shown where the operator looks.
    if (logText != QLatin1String("User cancel operation"))
        AppUi().messageBox(shown, Translate("Search known device"), UiServices::Ok, UiServices::Error);
    return false;
}

QString KnownSecondarySearch::ListedText(const QString &secondary) const
{
    const QString wanted = NormalizedSecondaryAddress(secondary);
    // An address that does not normalize gets the plain text, without a device.
    if (const TMBusDevice *d = wanted.isEmpty() ? nullptr : ListingDevice(wanted))
        return TranslateFormat("Secondary address %s is used by", wanted) + QLatin1Char(' ') + DeviceText(*d);
    return Translate("Secondary address already exists");
}

bool KnownSecondarySearch::search(const QString *given)
{
    SearchRunning running(m_running);
    LoadDevices();
    if (!CommonStart(SearchLog::Secondary))
        return false;
    m_log.WriteLog(QStringLiteral("Search known secondary address"));
    // A found meter is appended as the record after the last one.
    CurrentIndex = RecordCount();
    QString typed = given ? *given : QString();
    // The input box comes after the port was opened, so a cancel still goes through refuse.
    if (!given && !AppUi().inputQuery(TranslateCStr("Search known device"),
                                      TranslateCStr("Input secondary address"), typed))
        return refuse(QStringLiteral("User cancel operation"), Translate("User cancel operation"));
    // Checks in order: format, parsed list, already listed, table size, free internal address; the
    // first that fails is the one reported.
    const QString secondary = NormalizedSecondaryAddress(typed.trimmed());
    if (secondary.isEmpty())
        return refuse(QStringLiteral("Wrong format of secondary address"), DeviceRecordTable::WrongSecondaryText(typed));
    if (!m_listParsed)
        return refuse(QStringLiteral("Wrong address format"),
                      Translate("Wrong address format") + QStringLiteral(": ") + Translate("List of devices")
                          + QStringLiteral(" \"") + m_net.MBusDevices + QLatin1Char('"'));
    if (IsSecondaryListed(secondary))
        return refuse(QStringLiteral("Secondary address already exists"), ListedText(secondary));
    if (RecordCount() >= MaxNetDevices)
        return refuse(QStringLiteral("Number of secondary addresses exceeded the maximum"),
                      Translate("Number of secondary addresses exceeded the maximum") + QStringLiteral(": ")
                          + TranslateFormat("the net has %i devices", RecordCount()));
    if (!FreeInternalAddress(InternalAddressOfSecondary(secondary)) && !FreeInternalAddress(FirstInternalAddress))
        return refuse(QStringLiteral("Number of secondary addresses exceeded the maximum"),
                      Translate("Number of secondary addresses exceeded the maximum") + QStringLiteral(": ")
                          + Translate("no address from 501 to 999 is free"));

    bool added = false;
    try {
        EnableSearchControls(false);
        const int storedAddress = InternalAddressOfSecondary(secondary);
        bool restored = false;
        TMBusDevice &d = appendFoundDevice(storedAddress, restored);
        d.SecondaryMBusAddress = secondary;
        const QString storedType = d.Type;
        fillGrid();
        m_log.WriteLog(QStringLiteral("Reading values"));
        status(TranslateEllipsis("Reading values"));
        // Only the port settle time and the conversion step are carried over to the loader.
        LoadTiming timing;
        timing.portSettleMs = m_timing.portSettleMs;
        timing.conversionStepMs = m_timing.conversionStepMs;
        m_values.setTiming(timing);
        m_values.setStatusSink([this](const QString &text) { status(text); });
        if (m_values.ReadFromDevice(m_net, d)) {
            TakeIdentityTexts();
            if (restored && !storedType.isEmpty())
                d.Type = storedType;
            // A new meter starts with one frame and ExtendedID; a restored one keeps its stored
            // settings.
            if (!restored) {
                d.MaxMBusFrames = 1;
                d.ExtendedID = true;
            }
            d.ConfiguredValues = true;
            d.NumberOfValues = static_cast<int>(m_values.values().size());
            FinishIdentity();
            m_log.WriteLog(m_bus.Id + QStringLiteral(" - Found ") + m_bus.Manufacturer + QStringLiteral("(int.")
                           + QString::number(d.MBusAddress) + QLatin1Char(')'));
            m_ui.showCurrentDevice(CurrentIndex);
            if (SaveDevices()) {
                status(Translate("Secondary address added succesfully"));
                m_log.WriteLog(QStringLiteral("Secondary address added successfully"));
                added = true;
            } else {
                status(Translate("Cannot save the configuration"));
                m_log.WriteLog(QStringLiteral("Cannot save the configuration"));
            }
        } else if (m_values.SaveFailed()) {
            status(Translate("Cannot save the configuration"));
            m_log.WriteLog(QStringLiteral("Cannot save the configuration"));
        } else {
            status(Translate("The device is not responding"));
            m_log.WriteLog(QStringLiteral("The device is not responding"));
        }
    } catch (const std::exception &e) {
        EndAfterError("KnownSecondarySearch:", e);
        return false;
    }
    AppClock().processEvents();
    m_bus.Close();
    EndControls();
    m_log.CloseLog();
    // True only when the meter was read and the list saved.
    return added;
}

} // namespace station_config
