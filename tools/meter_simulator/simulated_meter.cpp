/*
 * Validates meter configurations and plays one meter's side of the link. PrepareMeterConfig checks
 * ranges and telegrams, fills in or patches the identity and sets the more-records markers; the
 * constructor takes the prepared result. handle decides whether a frame concerns the meter, spends
 * a Silent try first, then dispatches by request kind to acknowledge (a single E5) or userData
 * (next or repeated RSP_UD). Both apply the configured fault through faultApplies, which counts
 * down the remaining tries, and selection, telegram index, last FCB and the last kind of request
 * answered persist between calls.
 */
#include "tools/meter_simulator/simulated_meter.h"

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

namespace {

constexpr std::uint8_t kAck = 0xE5;
constexpr std::uint8_t kSelectedAddress = 253;
constexpr std::uint8_t kTestAddress = 254;
constexpr std::uint8_t kBroadcastNoReply = 255;
constexpr int kMaxPrimaryAddress = 250;
constexpr int kMaxDelayMs = 60000;
constexpr int kMaxJunkBytes = 64;

} // namespace

bool PrepareMeterConfig(MeterConfig &config, QString *error)
{
    if (config.primaryAddress < 0 || config.primaryAddress > kMaxPrimaryAddress)
        return SetError(error, QStringLiteral("primary address %1 is outside 0 to 250").arg(config.primaryAddress));
    if (config.answerDelayMs < 0 || config.answerDelayMs > kMaxDelayMs)
        return SetError(error, QStringLiteral("answer delay %1 ms is outside 0 to 60000").arg(config.answerDelayMs));
    if (config.fault.lateMs < 0 || config.fault.lateMs > kMaxDelayMs)
        return SetError(error, QStringLiteral("late delay %1 ms is outside 0 to 60000").arg(config.fault.lateMs));
    if (config.fault.truncateTo < 0)
        return SetError(error, QStringLiteral("a truncated telegram cannot keep %1 bytes").arg(config.fault.truncateTo));
    // Any count below -1 becomes -1, the setting that never runs out.
    if (config.fault.tries < -1)
        config.fault.tries = -1;
    if (config.fault.mode == MeterFaultMode::Junk && (config.fault.junk.isEmpty() || config.fault.junk.size() > kMaxJunkBytes))
        return SetError(error, QStringLiteral("junk in front of an answer must be 1 to %1 bytes").arg(kMaxJunkBytes));

    for (int i = 0; i < config.telegrams.size(); ++i) {
        QString why;
        if (!CheckLongFrame(config.telegrams.at(i), &why))
            return SetError(error, QStringLiteral("telegram %1: %2").arg(i + 1).arg(why));
    }

    // With an identity given, each telegram with a readable header is overwritten with it;
    // otherwise the first telegram with a readable header supplies it, and when none has one the
    // identity stays default-constructed.
    if (config.identity) {
        for (QByteArray &telegram : config.telegrams)
            PatchIdentity(telegram, *config.identity);  // frames without a header keep theirs
    } else {
        MeterIdentity found;
        for (const QByteArray &telegram : std::as_const(config.telegrams)) {
            if (ReadIdentity(telegram, found))
                break;
        }
        config.identity = found;
    }

    // Only with two or more telegrams: all but the last get DIF 0x1F, the last gets 0x0F where it
    // already has a marker. Index 6 exists because every telegram passed CheckLongFrame above.
    if (config.markMoreRecords && config.telegrams.size() > 1) {
        const int last = int(config.telegrams.size()) - 1;
        for (int i = 0; i <= last; ++i) {
            QByteArray &telegram = config.telegrams[i];
            if (static_cast<std::uint8_t>(telegram.at(6)) != 0x72)
                continue;  // fixed data has no place for the marker
            QString why;
            // Fails when a telegram's records cannot be walked, or when a marker must be inserted
            // into a frame whose length byte is already 255.
            if (!SetMoreRecordsFollow(telegram, i < last, &why))
                return SetError(error, QStringLiteral("telegram %1: %2").arg(i + 1).arg(why));
        }
    }
    return true;
}

SimulatedMeter::SimulatedMeter(MeterConfig config)
    : m_config(std::move(config))
    , m_identity(m_config.identity.value_or(MeterIdentity{}))
    , m_primary(m_config.primaryAddress)
{
}

bool SimulatedMeter::addressed(std::uint8_t a) const
{
    // 253 reaches the meter only while a selection holds, even when selection-only is set.
    if (a == kSelectedAddress)
        return m_selected;
    if (m_config.selectionOnly)
        return false;
    // Besides its own address, 254 and the no-reply broadcast 255 reach it.
    return a == m_primary || a == kTestAddress || a == kBroadcastNoReply;
}

bool SimulatedMeter::faultApplies(bool isDataAnswer)
{
    MeterFault &fault = m_config.fault;
    // tries 0 means the fault is used up and -1 never runs out; a positive count drops by one per
    // spoiled answer, so tries=2 spoils two answers and the meter behaves from the third on.
    if (fault.mode == MeterFaultMode::None || fault.tries == 0)
        return false;
    const bool countsEverything =
        fault.mode == MeterFaultMode::Silent || fault.mode == MeterFaultMode::Late
        || fault.mode == MeterFaultMode::LateFirst || fault.mode == MeterFaultMode::Junk;
    // The other modes spoil only RSP_UD, so an E5 neither triggers them nor spends a try.
    if (!countsEverything && !isDataAnswer)
        return false;
    if (fault.tries > 0)
        --fault.tries;
    return true;
}

void SimulatedMeter::resetLink()
{
    m_index = -1;
    m_lastFcb.reset();
}

std::optional<MeterAnswer> SimulatedMeter::acknowledge()
{
    MeterAnswer answer{QByteArray(1, char(kAck)), m_config.answerDelayMs};
    // Each branch tests a different mode, so at most one of the three acts.
    if (m_config.fault.mode == MeterFaultMode::Late && faultApplies(false))
        answer.delayMs += m_config.fault.lateMs;
    // LateFirst delays an E5 only when the previous answered request was not also acknowledged:
    // two SND_NKE in a row give one late and one timely E5, and the short-circuit keeps the timely
    // one from spending a try.
    if (m_config.fault.mode == MeterFaultMode::LateFirst && m_lastHeard != Heard::Acknowledged
        && faultApplies(false))
        answer.delayMs += m_config.fault.lateMs;
    if (m_config.fault.mode == MeterFaultMode::Junk && faultApplies(false))
        answer.bytes.prepend(m_config.fault.junk);
    m_lastHeard = Heard::Acknowledged;
    ++m_answers;
    return answer;
}

std::optional<MeterAnswer> SimulatedMeter::userData(bool fcb)
{
    // Checked before the index moves, so a swallowed REQ_UD2 neither advances the rotation nor
    // counts as an answer.
    if (m_config.fault.mode == MeterFaultMode::AcknowledgeOnly && faultApplies(true))
        return std::nullopt;
    if (m_config.telegrams.isEmpty())
        return std::nullopt;
    // A repeated FCB means the master lost the last answer: send it again. A changed one (or
    // the first request after a reset) moves on to the next telegram, wrapping after the last.
    if (!(m_lastFcb && *m_lastFcb == fcb && m_index >= 0)) {
        // With three telegrams, index 2 and a toggled FCB give 0; after resetLink the index is -1
        // and the first request gives 0.
        m_index = int((m_index + 1) % m_config.telegrams.size());
        m_lastFcb = fcb;
    }
    QByteArray telegram = m_config.telegrams.at(m_index);
    // The address follows m_primary, which a set-primary-address frame may have changed; the
    // checksum is recomputed with it.
    PatchAddress(telegram, static_cast<std::uint8_t>(m_primary));

    MeterAnswer answer{telegram, m_config.answerDelayMs};
    const MeterFault &fault = m_config.fault;
    switch (fault.mode) {
    case MeterFaultMode::BadChecksum:
        if (faultApplies(true))
            answer.bytes[answer.bytes.size() - 2] = char(answer.bytes.at(answer.bytes.size() - 2) + 1);
        break;
    case MeterFaultMode::Truncated:
        if (faultApplies(true)) {
            const int keep = fault.truncateTo > 0 ? fault.truncateTo : int(answer.bytes.size() / 2);
            // At least the last byte is always cut: truncateTo 200 on a 60-byte telegram keeps 59,
            // truncateTo 0 keeps 30.
            answer.bytes.truncate(qMin<qsizetype>(keep, answer.bytes.size() - 1));
        }
        break;
    case MeterFaultMode::WrongControlField:
        if (faultApplies(true))
            PatchControlField(answer.bytes, fault.controlField);
        break;
    case MeterFaultMode::Late:
        if (faultApplies(true))
            answer.delayMs += fault.lateMs;
        break;
    case MeterFaultMode::LateFirst:
        // Only a REQ_UD2 that does not follow another answered REQ_UD2 is late; an immediate
        // repeat is answered in time.
        if (m_lastHeard != Heard::DataRequest && faultApplies(true))
            answer.delayMs += fault.lateMs;
        break;
    case MeterFaultMode::DoubleAnswer:
        // Appends the address-patched copy without the fault, so the same frame follows itself on
        // the line.
        if (faultApplies(true))
            answer.bytes += telegram;
        break;
    case MeterFaultMode::Junk:
        if (faultApplies(true))
            answer.bytes.prepend(fault.junk);
        break;
    default:
        break;
    }
    // Recorded only when an answer goes out, so a swallowed request leaves LateFirst's memory
    // unchanged.
    m_lastHeard = Heard::DataRequest;
    ++m_answers;
    return answer;
}

std::optional<MeterAnswer> SimulatedMeter::handle(const Request &request)
{
    const std::uint8_t a = request.a;
    // Selections are heard only at 253 and skip addressed, so selection-only meters take part;
    // every other kind goes through addressed.
    const bool concerns = request.kind == RequestKind::Selection ? a == kSelectedAddress : addressed(a);
    if (!concerns)
        return std::nullopt;
    // Checked after addressing, so only frames meant for this meter spend Silent tries, broadcasts
    // to 255 included.
    if (m_config.fault.mode == MeterFaultMode::Silent && faultApplies(false))
        return std::nullopt;
    // A frame to 255 still changes state (link reset, new address) but never gets an answer.
    const bool replies = a != kBroadcastNoReply;

    switch (request.kind) {
    case RequestKind::SndNke:
        resetLink();
        if (a == kSelectedAddress)
            m_selected = false;  // SND_NKE to 253 ends a selection
        return replies ? acknowledge() : std::nullopt;
    case RequestKind::ReqUd2:
        return replies ? userData(request.fcb()) : std::nullopt;
    case RequestKind::Selection:
        // Real meters drop out of a selection that names another meter; only the one whose
        // identity matches answers, so a wildcard selection makes several answer at once.
        m_selected = SelectionMatches(request.data, m_identity);
        // A non-matching selection clears m_selected, so the meter then ignores 253 until the next
        // match.
        return m_selected ? acknowledge() : std::nullopt;
    case RequestKind::SetPrimaryAddress: {
        // ClassifyFrame gives this kind only with three data bytes, so index 2 exists; a value
        // above 250 changes nothing and gets no answer.
        const int newAddress = static_cast<std::uint8_t>(request.data.at(2));
        if (newAddress > kMaxPrimaryAddress)
            return std::nullopt;  // a meter refuses an address it could not be reached by
        m_primary = newAddress;
        return replies ? acknowledge() : std::nullopt;
    }
    case RequestKind::ManufacturerSpecific:
        // ClassifyFrame gives this kind only with four data bytes; the last one is kept for
        // state().
        m_manufacturerValue = static_cast<std::uint8_t>(request.data.at(3));
        return replies ? acknowledge() : std::nullopt;
    case RequestKind::ApplicationReset:
        resetLink();
        return replies ? acknowledge() : std::nullopt;
    case RequestKind::OtherSendUserData:
        return replies ? acknowledge() : std::nullopt;
    case RequestKind::ReqUd1:
    case RequestKind::OtherShort:
    case RequestKind::OtherLong:
        // REQ_UD1 and unrecognized frames always stay unanswered.
        return std::nullopt;
    }
    return std::nullopt;
}

MeterState SimulatedMeter::state() const
{
    MeterState s;
    s.name = m_config.name;
    s.primaryAddress = m_primary;
    s.identity = m_identity;
    s.selected = m_selected;
    s.telegramIndex = m_index;
    s.answers = m_answers;
    s.manufacturerValue = m_manufacturerValue;
    return s;
}

} // namespace meter_simulator
