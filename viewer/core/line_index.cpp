/*
 * Indexes a record file by device key: each list holds byte runs (offset, length, first line
 * number) where that device's lines lie, so a read of one device can skip the rest of the file. A
 * single build calls startBuild, then noteNewRun at each line that begins a run, then finishBuild.
 * A build in parts makes one index per part and joins them with startJoin, joinPart for each part
 * in file order, and finishJoin. Both paths end in settle, which keeps the index only when the
 * file stamp is unchanged. Lines without a key go into the keyless list, which runsToRead adds to
 * every device's runs.
 */
#include "viewer/core/line_index.h"

#include <algorithm>
#include <iterator>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {
// Packed device keys are net * 1000 + device with both below 1000.
constexpr std::uint32_t kDeviceKeys = 1000000;
// Returned by reference for any device without runs, so callers get an empty list that stays
// valid.
const std::vector<LineIndex::Run> kNoRuns;
} // namespace

const std::vector<LineIndex::Run> &LineIndex::runsOf(std::uint32_t device) const
{
    // Slot values are 1-based, with 0 meaning no list. A key never seen, or any key while the
    // index is unusable, gives the empty list.
    if (!m_usable || device >= m_slotOf.size() || m_slotOf[device] == 0)
        return kNoRuns;
    return m_runs[static_cast<std::size_t>(m_slotOf[device] - 1)];
}

const std::vector<LineIndex::Run> &LineIndex::keylessRuns() const
{
    if (!m_usable || m_keylessSlot == 0)
        return kNoRuns;
    return m_runs[static_cast<std::size_t>(m_keylessSlot - 1)];
}

std::vector<LineIndex::Run> LineIndex::runsToRead(std::uint32_t device) const
{
    const std::vector<Run> &own = runsOf(device);
    const std::vector<Run> &keyless = keylessRuns();
    std::vector<Run> runs;
    runs.reserve(own.size() + keyless.size());
    // Both lists are in offset order, so the merge gives one pass through the file in file order.
    std::merge(own.begin(), own.end(), keyless.begin(), keyless.end(), std::back_inserter(runs),
               [](const Run &a, const Run &b) { return a.offset < b.offset; });
    return runs;
}

std::size_t LineIndex::memoryBytes() const
{
    // Counts reserved capacity rather than size, since capacity is what the lists hold in memory.
    std::size_t bytes = m_slotOf.capacity() * sizeof(std::int32_t) + m_runs.capacity() * sizeof(std::vector<Run>);
    for (const std::vector<Run> &runs : m_runs)
        bytes += runs.capacity() * sizeof(Run);
    return bytes;
}

void LineIndex::clear()
{
    m_runs.clear();
    // shrink_to_fit releases the memory; the slot table alone is 1,000,000 entries of 4 bytes.
    m_runs.shrink_to_fit();
    m_deviceOf.clear();
    m_deviceOf.shrink_to_fit();
    m_slotOf.clear();
    m_slotOf.shrink_to_fit();
    m_stamp = FileStamp();
    m_usable = false;
    m_building = false;
    m_keylessSlot = 0;
    m_runDevice = kNoRun;
    m_runStart = 0;
    m_runLine = 0;
    m_runSlot = -1;
}

void LineIndex::startBuild(const FileStamp &stamp)
{
    clear();
    m_stamp = stamp;
    // One slot per possible packed key, net * 1000 + device, so a lookup is a plain index.
    m_slotOf.assign(kDeviceKeys, 0);
    m_building = true;
}

void LineIndex::closeRun(std::int64_t endOffset)
{
    // A negative m_runSlot means no run is open.
    if (m_runSlot < 0)
        return;
    if (endOffset - m_runStart > 0xFFFFFFFFll) {
        // One line of more than 4 GB: no index is worth that file.
        abandon();
        return;
    }
    Run run;
    run.offset = m_runStart;
    run.bytes = static_cast<std::uint32_t>(endOffset - m_runStart);
    run.firstLine = static_cast<std::uint32_t>(m_runLine);
    m_runs[static_cast<std::size_t>(m_runSlot)].push_back(run);
    m_runSlot = -1;
}

void LineIndex::noteNewRun(std::int64_t offset, std::int64_t lineNumber, std::uint32_t device)
{
    if (!m_building)
        return;
    // Line numbers are kept in 32 bits; a file of more lines is read whole.
    if ((device >= kDeviceKeys && device != NoDevice) || lineNumber > 0xFFFFFFFFll) {
        abandon();
        return;
    }
    // Each run ends where the next begins, so bytes between readings, such as empty lines, count
    // toward the run before them.
    closeRun(offset);
    m_runDevice = device;
    m_runSlot = slotFor(device);
    m_runStart = offset;
    m_runLine = lineNumber;
}

std::int32_t LineIndex::slotFor(std::uint32_t device)
{
    // The keyless slot and the table entries follow the same 1-based rule. The first sight of a
    // device appends a run list and records its key in m_deviceOf at the same index.
    std::int32_t &slot = device == NoDevice ? m_keylessSlot : m_slotOf[device];
    if (slot == 0) {
        m_runs.emplace_back();
        m_deviceOf.push_back(device);
        slot = static_cast<std::int32_t>(m_runs.size());
    }
    return slot - 1;
}

void LineIndex::finishBuild(std::int64_t endOffset, const FileStamp &stampAtEnd)
{
    if (!m_building)
        return;
    closeRun(endOffset);
    m_building = false;
    m_runDevice = kNoRun;
    settle(stampAtEnd);
}

void LineIndex::startJoin(const FileStamp &stamp)
{
    startBuild(stamp);
}

void LineIndex::joinPart(const LineIndex &part, std::int64_t linesBefore)
{
    if (!m_building)
        return;
    if (!part.m_usable) {
        abandon();
        return;
    }
    // The part's first run goes on the run before it when one build would not have begun a
    // run there: the same device, within the same gigabyte.
    const std::vector<Run> *first = nullptr;
    std::size_t firstSlot = 0;
    const std::vector<Run> *last = nullptr;
    std::size_t lastSlot = 0;
    // Finds the part's earliest and latest runs across all its lists, since the part keeps the
    // runs of different devices apart.
    for (std::size_t k = 0; k < part.m_runs.size(); ++k) {
        const std::vector<Run> &runs = part.m_runs[k];
        if (runs.empty())
            continue;
        if (!first || runs.front().offset < first->front().offset) {
            first = &runs;
            firstSlot = k;
        }
        if (!last || runs.back().offset > last->back().offset) {
            last = &runs;
            lastSlot = k;
        }
    }
    if (!first)
        return;
    // The run before ends where the part's first run begins (lines without a reading, such
    // as empty ones, belong to the run before them), or goes on into it.
    const Run &firstRun = first->front();
    // Example: the open run is device 5 at offset 1000, and the part's first run is device 5 at
    // 5000 with 200 bytes. If no new run begins there, before.bytes becomes 5200 - 1000 = 4200 and
    // that first run is skipped; otherwise it becomes 4000.
    const bool goesOn = m_runSlot >= 0 && part.m_deviceOf[firstSlot] == m_runDevice
                        && !startsRun(m_runStart, firstRun.offset);
    if (m_runSlot >= 0) {
        Run &before = m_runs[static_cast<std::size_t>(m_runSlot)].back();
        const std::int64_t bytes = (goesOn ? firstRun.end() : firstRun.offset) - before.offset;
        if (bytes > 0xFFFFFFFFll) {
            abandon();
            return;
        }
        before.bytes = static_cast<std::uint32_t>(bytes);
    }
    for (std::size_t k = 0; k < part.m_runs.size(); ++k) {
        const std::vector<Run> &runs = part.m_runs[k];
        if (runs.empty())
            continue;
        const std::uint32_t device = part.m_deviceOf[k];
        std::vector<Run> &into = m_runs[static_cast<std::size_t>(slotFor(device))];
        auto run = runs.begin();
        if (k == firstSlot && goesOn)
            ++run;
        into.reserve(into.size() + static_cast<std::size_t>(runs.end() - run));
        for (; run != runs.end(); ++run) {
            // The part counts lines from its own start; linesBefore shifts them to the whole
            // file's numbering.
            const std::int64_t line = linesBefore + run->firstLine;
            if (line > 0xFFFFFFFFll) {
                abandon();
                return;
            }
            Run joined = *run;
            joined.firstLine = static_cast<std::uint32_t>(line);
            into.push_back(joined);
        }
    }
    // The part's last run may go on in the next part.
    m_runDevice = part.m_deviceOf[lastSlot];
    m_runSlot = slotFor(m_runDevice);
    m_runStart = m_runs[static_cast<std::size_t>(m_runSlot)].back().offset;
}

void LineIndex::finishJoin(const FileStamp &stampAtEnd)
{
    if (!m_building)
        return;
    // No closeRun here: in a join the open run is already in its list, with the length its part
    // gave it.
    m_building = false;
    m_runDevice = kNoRun;
    m_runSlot = -1;
    settle(stampAtEnd);
}

void LineIndex::settle(const FileStamp &stampAtEnd)
{
    // A file rewritten while it was read cannot be trusted either.
    m_usable = stampAtEnd == m_stamp;
    // On a mismatch every list is dropped and the index stays unusable.
    if (!m_usable) {
        clear();
        return;
    }
    for (std::vector<Run> &runs : m_runs)
        runs.shrink_to_fit();
}

} // namespace viewer_core
