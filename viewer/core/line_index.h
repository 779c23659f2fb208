// Where each device's lines lie in a record file: runs of consecutive lines of one device,
// noted by the structure pass (and by any full read that rebuilds the day index) and kept
// with the file's stamp. A record pass of one variable or device reads only its device's
// runs instead of the whole file; a file with another stamp is read whole as before.
// Lines whose record key cannot be read belong to no device: they are kept as runs of
// their own, which every device's pass reads as well, so each view whose days hold such a
// line can name it.
#pragma once
#include "viewer/core/record_reader.h"

#include <cstdint>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

class LineIndex {
public:
    struct Run {
        std::int64_t offset = 0;      // first byte of the run's first line
        std::uint32_t bytes = 0;      // to the first line of another device (or the end)
        std::uint32_t firstLine = 0;  // 1-based line number of the run's first line
        std::int64_t end() const { return offset + bytes; }
    };

    bool isUsable() const { return m_usable; }
    bool matches(const FileStamp &now) const { return m_usable && now == m_stamp; }
    // The runs of a device (RecordKey::packedDevice) in file order; empty when it has none.
    const std::vector<Run> &runsOf(std::uint32_t device) const;
    // The runs of the lines without a readable record key, in file order.
    const std::vector<Run> &keylessRuns() const;
    // The runs a pass over one device reads: its own and the keyless ones, in file order.
    std::vector<Run> runsToRead(std::uint32_t device) const;
    // Bytes the index holds, for the benchmarks' memory figures.
    std::size_t memoryBytes() const;
    void clear();

    // Building during a full read: start, then every line in file order with its device
    // (NoDevice for a line without a readable key), then finish (only when the read
    // reached its end) or abandon.
    static constexpr std::uint32_t NoDevice = 0xFFFFFFFFu;
    void startBuild(const FileStamp &stamp);
    void noteLine(std::int64_t offset, std::int64_t lineNumber, std::uint32_t device)
    {
        // A device's readings are written together, so most lines only extend a run.
        if (device != m_runDevice || startsRun(m_runStart, offset))
            noteNewRun(offset, lineNumber, device);
    }
    // Whether a line at `offset` of the run's device starts a run of its own after a run
    // from `runStart`: a run never reaches past the next whole gigabyte of the file, so
    // where runs start depends only on the lines, not on where a read began.
    static bool startsRun(std::int64_t runStart, std::int64_t offset)
    {
        return (offset >> kRunBits) != (runStart >> kRunBits);
    }
    void finishBuild(std::int64_t endOffset, const FileStamp &stampAtEnd);
    void abandon() { clear(); }

    // Joining the indexes of the parts of a file read apart: start, then the index each
    // part built (with its own line numbers, finished at the part's end) in file order,
    // then finish. The runs come out as one build over the whole file makes them.
    void startJoin(const FileStamp &stamp);
    void joinPart(const LineIndex &part, std::int64_t linesBefore);
    void finishJoin(const FileStamp &stampAtEnd);

private:
    static constexpr int kRunBits = 30;
    static constexpr std::uint32_t kNoRun = 0xFFFFFFFEu;
    void noteNewRun(std::int64_t offset, std::int64_t lineNumber, std::uint32_t device);
    void closeRun(std::int64_t endOffset);
    // The end of a build or join: usable when the file is still the one it started on.
    void settle(const FileStamp &stampAtEnd);

    // The slot of a device (NoDevice: the keyless lines), made when its first run comes.
    std::int32_t slotFor(std::uint32_t device);

    std::vector<std::vector<Run>> m_runs;   // per slot
    std::vector<std::uint32_t> m_deviceOf;  // per slot: its device (NoDevice: keyless)
    std::vector<std::int32_t> m_slotOf;     // slot + 1 per packed device key, 0: none yet
    FileStamp m_stamp;
    bool m_usable = false;
    bool m_building = false;
    std::int32_t m_keylessSlot = 0;         // slot + 1 of the keyless lines, 0: none yet
    std::uint32_t m_runDevice = kNoRun;
    std::int64_t m_runStart = 0;
    std::int64_t m_runLine = 0;
    std::int32_t m_runSlot = -1;
};

} // namespace viewer_core
