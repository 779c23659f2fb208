/*
 * Puts the simulated meters on one shared line: handle passes each request to every meter, turns
 * each answer into a timed burst (request end plus the meter's delay in µs), and MergeOnLine folds
 * bursts whose bytes fall into the same byte slots into one burst by ANDing them.
 */
#include "tools/meter_simulator/simulated_bus.h"

#include <algorithm>
#include <cmath>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

double ByteTimeUs(int baud)
{
    // Eleven bit times per byte; a speed of 0 or below counts as 2400, which gives about 4583 µs
    // per byte.
    return 11.0e6 / double(baud > 0 ? baud : 2400);
}

QList<LineEmission> MergeOnLine(QList<LineEmission> answers, int baud)
{
    // Stable, so answers due at the same moment keep the meters' order on the bus.
    std::stable_sort(answers.begin(), answers.end(),
                     [](const LineEmission &x, const LineEmission &y) { return x.atUs < y.atUs; });
    const double byteUs = ByteTimeUs(baud);
    QList<LineEmission> line;
    for (const LineEmission &answer : std::as_const(answers)) {
        if (answer.bytes.isEmpty())
            continue;
        if (!line.isEmpty()) {
            LineEmission &burst = line.last();
            // The start gap in whole byte slots, rounded: at 2400 baud an answer 2000 µs after the
            // burst's start lands in slot 0, one 5000 µs after it in slot 1.
            const qsizetype offset = qsizetype(std::llround(double(answer.atUs - burst.atUs) / byteUs));
            // Compares with the burst's current length, so a burst that grew by merging can absorb
            // later answers too.
            if (offset < burst.bytes.size()) {
                for (qsizetype i = 0; i < answer.bytes.size(); ++i) {
                    const qsizetype slot = offset + i;
                    if (slot < burst.bytes.size())
                        burst.bytes[slot] = char(burst.bytes.at(slot) & answer.bytes.at(i));
                    else
                        burst.bytes.append(answer.bytes.at(i));
                }
                burst.sources += answer.sources;
                continue;
            }
        }
        line.append(answer);
    }
    return line;
}

int SimulatedBus::addMeter(const MeterConfig &config)
{
    m_meters.emplace_back(config);
    return int(m_meters.size()) - 1;
}

QList<LineEmission> SimulatedBus::handle(const Request &request, std::int64_t requestEndUs, int baud)
{
    QList<LineEmission> answers;
    for (SimulatedMeter &meter : m_meters) {
        if (const std::optional<MeterAnswer> answer = meter.handle(request))
            answers.append(LineEmission{requestEndUs + std::int64_t(answer->delayMs) * 1000, answer->bytes, 1});
    }
    return MergeOnLine(std::move(answers), baud);
}

} // namespace meter_simulator
