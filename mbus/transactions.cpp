#include "mbus/transactions.h"

#include "common/clock.h"
#include "common/lang.h"
#include "mbus/frames.h"
#include "mbus/port_claim.h"
#include "mbus/texts.h"


#include "mbus/names.h"

namespace mbus {

namespace {

void Show(const TransactionSettings &settings, const QString &text)
{
    if (settings.Status)
        settings.Status(text);
}

bool NotResponding(const TransactionSettings &settings)
{
    Show(settings, Translate("Device is not responding"));
    return false;
}

// A wrong address would read another meter; such a call fails before anything is sent.
bool Refuse(TMBUS &bus, const TransactionSettings &settings)
{
    bus.LastError = FrameError::BadAddress;
    return NotResponding(settings);
}

// For a secondary path, id gets the identification the meter is selected by.
bool CanReach(const TMBUS &bus, MeterPath path, std::uint8_t id[4])
{
    if (path == MeterPath::Invalid)
        return false;
    return path == MeterPath::Primary || SecondaryIdFromText(bus.SecondaryAddress, id);
}

// Selects the meter by secondary address and waits for any answer byte; a meter that
// answered needs the settle time before the next frame, which blocks the window on purpose.
bool SelectAndSettle(TMBUS &bus, const QString &secondaryAddress)
{
    bus.SecondaryAddress = secondaryAddress;
    bus.SelectStoredSecondary();
    const bool answered = bus.WaitAnyByte();
    AppClock().sleepMs(SelectionSettleMs);
    return answered;
}

// A complete frame that fails the link tests was garbled on the line; one that passes them
// but holds no answer the decoder can use (another control field or CI) came through clean.
bool IsBrokenFrame(FrameError error)
{
    return error == FrameError::BadStart || error == FrameError::BadLength
           || error == FrameError::BadChecksum || error == FrameError::BadStop;
}

// A meter that answered only a retry, after a try that heard nothing, is late: the answer it
// took may be the one to the earlier try, and the answers it owes to the later tries come as
// long after them. They are dropped, up to the time they are due, before the next frame.
void AwaitOwedAnswers(TMBUS &bus, std::int64_t firstSilentSend, std::int64_t answeredSend)
{
    if (firstSilentSend < 0)
        return;
    const int speed = bus.Comm != nullptr ? bus.Comm->baudrate() : 0;
    // A meter's lateness varies a little from answer to answer, and the poll sees an answer a
    // few milliseconds after it came.
    const std::int64_t slack = 2 * QuietLineMs(speed);
    bus.OwedAnswersUntil = AppClock().tickMs() + (answeredSend - firstSilentSend) + slack;
}

// The try heard nothing at all: a late meter may still answer it.
bool HeardNothing(const TMBUS &bus)
{
    return bus.LastError == FrameError::TimeOut;
}

QString ReqUd2Text(ReqUd2StatusText kind, int attempt)
{
    if (kind == ReqUd2StatusText::Dialog)
        return TranslateFormat("Sending REQ_UD2 %i.tray", attempt);
    return TranslateFormat("Sending REQ_UD2 - %i.tray", attempt);
}

} // namespace

MeterPath MeterPathOf(int listAddress)
{
    if (listAddress >= 0 && listAddress <= MaxPrimaryListAddress)
        return MeterPath::Primary;
    if (listAddress >= FirstSecondaryListAddress)
        return MeterPath::Secondary;
    return MeterPath::Invalid;
}

bool SndNkeWithRepeat(TMBUS &bus, int listAddress, const TransactionSettings &settings)
{
    const MeterPath path = MeterPathOf(listAddress);
    std::uint8_t id[4] = {};
    if (!CanReach(bus, path, id))
        return Refuse(bus, settings);
    const QString secondaryAddress = bus.SecondaryAddress;
    std::int64_t firstSilentSend = -1;
    for (int attempt = 1; attempt <= settings.Repeat && !bus.Cancelled; ++attempt) {
        if (path == MeterPath::Primary)
            bus.SetAddress(static_cast<std::uint8_t>(listAddress));
        bus.Flush();
        Show(settings, TranslateFormat("Sending SND_NKE - %i.try", attempt));
        bus.WaitMs(SndNkeLeadMs);
        bool answered;
        if (path == MeterPath::Primary) {
            bus.SndNke();
            const std::int64_t sentAt = bus.LastSendTick;
            answered = bus.WaitAck();
            if (answered)
                AwaitOwedAnswers(bus, firstSilentSend, sentAt);
            else if (bus.BytesRead > 0)
                bus.LineUnsettled = true;   // a byte, but no 0xE5: someone else is talking
            else if (HeardNothing(bus) && firstSilentSend < 0)
                firstSilentSend = sentAt;
        } else {
            // The selection takes the place of SND_NKE; any byte counts as its answer,
            // since two selected meters answering at once garble the 0xE5.
            answered = SelectAndSettle(bus, secondaryAddress);
            if (answered)
                bus.SetAddress(MBusLink::SelectedAddress);
        }
        if (answered) {
            Show(settings, Translate("Received response E5"));
            return true;
        }
        if (bus.PortLost())
            break;
    }
    if (bus.Cancelled)
        bus.LastError = FrameError::Cancelled;
    return NotResponding(settings);
}

bool ReqUd2WithRepeat(TMBUS &bus, int listAddress, bool fcb, const TransactionSettings &settings,
                      const QByteArray &previousTelegram)
{
    const MeterPath path = MeterPathOf(listAddress);
    std::uint8_t selectedId[4] = {};
    if (!CanReach(bus, path, selectedId))
        return Refuse(bus, settings);
    // Every decode overwrites SecondaryAddress with the answer's identification; a wrong
    // answer must not make the next try select another meter.
    const QString secondaryAddress = bus.SecondaryAddress;
    std::int64_t firstSilentSend = -1;
    for (int attempt = 1; attempt <= settings.Repeat && !bus.PortLost() && !bus.Cancelled; ++attempt) {
        std::uint8_t target = static_cast<std::uint8_t>(listAddress);
        if (path == MeterPath::Secondary) {
            if (!SelectAndSettle(bus, secondaryAddress))
                continue;
            target = MBusLink::SelectedAddress;
        }
        bus.SetAddress(target);
        bus.Flush();
        Show(settings, ReqUd2Text(settings.ReqUd2Text, attempt));
        bus.WaitMs(settings.Pause);
        bus.ReqUd2(fcb ? 1 : 0);
        const std::int64_t sentAt = bus.LastSendTick;
        // Frames that are no answer of this meter to this request are passed over, and the
        // try listens on for what is left of its time-out: a late meter's answer (another
        // address, or after a selection another identification) would be recorded under the
        // meter asked; the meter's previous telegram again, though the frame count bit was
        // toggled, is the late repeat of an earlier request, and taken as the next telegram
        // it would put the first telegram's values under the second one's variables. Each
        // leaves the line unsettled: the one that sent it may still be talking.
        bool received = bus.ReceiveLongFrame();
        while (received) {
            if (!AnswerIsFrom(bus.Frame, bus.ExpectedLength + 2, target,
                              path == MeterPath::Secondary ? selectedId : nullptr))
                bus.LastError = FrameError::WrongSender;
            else if (!previousTelegram.isEmpty() && bus.FrameBytes() == previousTelegram)
                bus.LastError = FrameError::Repeated;
            else
                break;
            bus.LineUnsettled = true;
            const FrameError passedOver = bus.LastError;
            received = bus.ReceiveLongFrameWithin(bus.Frame, TimeLeftMs(sentAt, bus.TimeOut));
            if (!received && bus.LastError == FrameError::TimeOut)
                bus.LastError = passedOver;
        }
        if (!received) {
            // Bytes that are no answer of this meter (a frame cut short, junk without a start)
            // may be the middle of a late answer still on the line: the next try, or the next
            // meter, waits for a quiet line instead of going out into it. A try that saw
            // nothing keeps its timing.
            if (bus.LastError == FrameError::BadStart || bus.LastError == FrameError::TooShort)
                bus.LineUnsettled = true;
            else if (HeardNothing(bus) && firstSilentSend < 0)
                firstSilentSend = sentAt;
            continue;
        }
        AwaitOwedAnswers(bus, firstSilentSend, sentAt);
        Show(settings, Translate("The response received"));
        if (bus.DecodeFrame()) {
            bus.WaitMs(settings.Pause);
            return true;
        }
        if (IsBrokenFrame(bus.LastError))
            bus.LineUnsettled = true;
        Show(settings, Translate("Error in decoding the response"));
    }
    if (path == MeterPath::Secondary)
        bus.SecondaryAddress = secondaryAddress;
    if (bus.Cancelled)
        bus.LastError = FrameError::Cancelled;
    return NotResponding(settings);
}

bool IsSerialUserGroup(const QString &group)
{
    static const QStringList groups = {QStringLiteral("dialout"), QStringLiteral("uucp")};
    return groups.contains(group);
}

QString PortPermissionAdvice(const QString &group, bool translated)
{
    if (IsSerialUserGroup(group))
        return translated ? TranslateFormat("the user must be in group %s", group)
                          : QStringLiteral("the user must be in group ") + group;
    return EnglishOrTranslated("ask the administrator for access to the device", translated);
}

QString PortFailureReason(const SerialPort *port, bool translated)
{
    if (port == nullptr)
        return QString();
    if (port->lastOpenBusy())
        return PortInUseText(port->portNumber(), port->lineOwner(), translated);
    QString reason = port->lastError();
    const QString group = port->lastErrorGroup();
    if (!group.isEmpty())
        reason += QStringLiteral(" - ") + PortPermissionAdvice(group, translated);
    return reason;
}

QString PortOpenFailureText(const SerialPort *port, bool translated)
{
    const QString text = EnglishOrTranslated("Error: The serial port can not be opened", translated);
    const QString reason = PortFailureReason(port, translated);
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

QString PortLostText(const SerialPort *port, bool translated)
{
    const QString text = EnglishOrTranslated("Error: The serial port was lost", translated);
    const QString reason = port != nullptr ? port->lastError() : QString();
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

bool SndNkeFiveTries(TMBUS &bus, int listAddress, const StatusSink &status)
{
    TransactionSettings settings;
    settings.Repeat = 5;
    settings.Status = status;
    return SndNkeWithRepeat(bus, listAddress, settings);
}

} // namespace mbus
