// The wire between the master and the simulated meters: every meter hears every frame, and
// answers that overlap in time meet on the line as the bitwise AND of their bytes, as on a
// real M-Bus where a meter pulling the line to "0" wins. Plain logic; MeterSimulator runs it.
#pragma once

#include "tools/meter_simulator/simulated_meter.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <vector>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

// One burst of bytes on the line, starting at `atUs` (microseconds on the simulator's clock).
struct LineEmission {
    std::int64_t atUs = 0;
    QByteArray bytes;
    int sources = 1;  // how many meters' answers met in it
};

// Duration of one byte on the wire: start bit, 8 data bits, parity and stop bit.
double ByteTimeUs(int baud);

// Joins answers that overlap in time into one burst: where bytes of several answers fall into
// the same byte slot, the line carries their AND. Equal E5 acknowledges stay clean; different
// telegrams arrive damaged. Answers that do not overlap stay separate bursts. Sorted by time.
QList<LineEmission> MergeOnLine(QList<LineEmission> answers, int baud);

class SimulatedBus {
public:
    // `config` must have passed PrepareMeterConfig. Returns the meter's index.
    int addMeter(const MeterConfig &config);
    int meterCount() const { return int(m_meters.size()); }
    SimulatedMeter &meter(int index) { return m_meters.at(std::size_t(index)); }
    const SimulatedMeter &meter(int index) const { return m_meters.at(std::size_t(index)); }

    // Hands a request that ended on the line at `requestEndUs` to every meter and returns
    // what they put on the line, collisions merged.
    QList<LineEmission> handle(const Request &request, std::int64_t requestEndUs, int baud);

private:
    std::vector<SimulatedMeter> m_meters;
};

} // namespace meter_simulator
