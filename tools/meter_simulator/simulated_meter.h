// One simulated M-Bus meter: how it answers the master's frames (E5, RSP_UD telegrams in turn
// with FCB handling, selection by secondary address, new primary address) and its fault modes.
// Plain logic without I/O; SimulatedBus hands it the requests and puts its answers on the line.
#pragma once

#include "tools/meter_simulator/slave_frames.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

enum class MeterFaultMode {
    None,
    Silent,             // ignores every frame, as if it were not on the bus
    Late,               // answers, but only after `lateMs` (after the master's time-out)
    LateFirst,          // the first of equal requests in a row `lateMs` late, repeats in time:
                        // its late answer meets the master's request to the next meter
    BadChecksum,        // RSP_UD with a wrong checksum
    Truncated,          // RSP_UD cut after `truncateTo` bytes
    WrongControlField,  // RSP_UD with C field `controlField` instead of its own
    AcknowledgeOnly,    // answers SND_NKE, selections and SND_UD, never REQ_UD2
    DoubleAnswer,       // RSP_UD sent twice in a row, as a line with an echo delivers it
    Junk,               // every answer (0xE5 and RSP_UD) starts with `junk` bytes, as some
                        // level converters put a glitch on the line when a meter starts sending
};

struct MeterFault {
    MeterFaultMode mode = MeterFaultMode::None;
    // How many answers the fault spoils before the meter behaves; -1: all of them. Silent and
    // Late, LateFirst and Junk count every frame the meter would answer, the others only REQ_UD2.
    int tries = -1;
    int lateMs = 1000;
    int truncateTo = 0;               // 0: half of the telegram
    std::uint8_t controlField = 0x18; // RSP_UD with the DFC bit set, as some meters send it
    QByteArray junk = QByteArray::fromHex("0055A3");   // Junk: the bytes in front of each answer
};

struct MeterConfig {
    QString name;                          // shown in logs only
    int primaryAddress = 0;                // 0 to 250
    QList<QByteArray> telegrams;           // RSP_UD long frames, answered in turn
    // Selection identity; without it the first telegram's header (CI 0x72 or 0x73) gives it.
    // When set, every telegram's header is patched to it.
    std::optional<MeterIdentity> identity;
    // With several telegrams, all but the last announce further records (DIF 0x1F) and the
    // last one does not (DIF 0x0F where it has one).
    bool markMoreRecords = true;
    int answerDelayMs = 0;                 // turnaround before the first answer byte
    // Deaf to its primary address and to 254: reached only by selection (then at 253).
    bool selectionOnly = false;
    MeterFault fault;
};

// Checks a configuration and brings its telegrams into shape (identity, more-records markers).
// False with a message when an address, a telegram or an identity cannot be used.
bool PrepareMeterConfig(MeterConfig &config, QString *error = nullptr);

struct MeterAnswer {
    QByteArray bytes;
    int delayMs = 0;
};

// What a test may want to know about a meter while the simulator runs.
struct MeterState {
    QString name;
    int primaryAddress = 0;
    MeterIdentity identity;
    bool selected = false;
    int telegramIndex = -1;        // the telegram sent last, -1 after a reset
    int answers = 0;               // frames answered so far
    int manufacturerValue = -1;    // n of the last manufacturer-specific frame
};

class SimulatedMeter {
public:
    // `config` must have passed PrepareMeterConfig.
    explicit SimulatedMeter(MeterConfig config);

    // The meter's reaction to one frame seen on the line; nothing when it stays quiet.
    std::optional<MeterAnswer> handle(const Request &request);

    MeterState state() const;
    void setFault(const MeterFault &fault) { m_config.fault = fault; }
    const MeterConfig &config() const { return m_config; }

private:
    bool addressed(std::uint8_t a) const;
    bool faultApplies(bool isDataAnswer);
    std::optional<MeterAnswer> acknowledge();
    std::optional<MeterAnswer> userData(bool fcb);
    void resetLink();

    MeterConfig m_config;
    MeterIdentity m_identity;
    int m_primary = 0;
    bool m_selected = false;
    int m_index = -1;
    std::optional<bool> m_lastFcb;
    int m_answers = 0;
    enum class Heard { Nothing, Acknowledged, DataRequest };
    Heard m_lastHeard = Heard::Nothing;   // for LateFirst
    int m_manufacturerValue = -1;
};

} // namespace meter_simulator
