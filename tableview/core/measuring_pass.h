// Rowlook's measuring pass over one stretch of a file: where every line starts, whether it
// is UTF-8, and the widest field of every column. The bytes are looked at where the page
// cache holds them, 64 at a time; TableFile measures a large file in parts on several
// threads and joins them.
#pragma once
#include "tableview/core/column_widths.h"
#include "tableview/core/line_starts.h"

#include <QtGlobal>
#include <cstdint>
#include <functional>

#include "tableview/core/names.h"

namespace tableview_core {

class MeasuringPass {
public:
    // blockSize: bytes per step of the scan; windowSize: bytes mapped at a time (rounded
    // up to whole pages); maxLines: lines kept at most.
    MeasuringPass(int fd, qint64 blockSize, qint64 windowSize, qint64 maxLines);
    MeasuringPass(const MeasuringPass &) = delete;
    MeasuringPass &operator=(const MeasuringPass &) = delete;

    // Measures the lines that start from `from` (a line start) up to `to`, which is the
    // start of a line or the file's size when it was opened. With `toEnd` it also reads
    // what was added to the file since and counts a last line without a line feed. False
    // on a read error, or when the file shrank under a mapped window (zeros would have
    // been measured in place of its bytes).
    bool run(qint64 from, qint64 to, bool toEnd);

    ColumnWidths &widths() { return m_widths; }
    LineStarts &starts() { return m_starts; }
    // Where the line after the last one kept starts: the end of the stretch measured.
    qint64 end() const { return m_end; }
    // Stopped at the line limit, or out of memory: the lines before are kept.
    bool truncated() const { return m_truncated; }
    bool outOfMemory() const { return m_outOfMemory; }
    // run() failed because the file became shorter than it was while it was measured.
    bool shrank() const { return m_shrank; }
    // Lines longer than `longLine` bytes (setLongLine) and the index of the first one
    // among the lines kept (-1: none).
    void setLongLine(qint64 bytes) { m_longLine = bytes; }
    qint64 longLines() const { return m_longLines; }
    qint64 firstLongLine() const { return m_firstLongLine; }
    // Called after each mapped window with the offset it ends at (on this pass's thread).
    void setWindowScanned(std::function<void(qint64)> windowScanned) { m_windowScanned = std::move(windowScanned); }

    // Whether the scan uses its AVX2 build (by default where the processor has AVX2);
    // returns the choice before. Tests compare both builds.
    static bool useAvx2Steps(bool on);
    static bool haveAvx2Steps();

private:
    friend struct TableScan;
    struct ScanState;
    bool measure(ScanState &state, qint64 from, qint64 to, bool toEnd);
    void scanBytes(ScanState &state, const char *data, qint64 size, qint64 offset);
    void scanBlock(ScanState &state, const char *data, qint64 size, qint64 offset);
    void closeField(ScanState &state);
    void closeLine(ScanState &state, qint64 end, qint64 nextStart);
    void measureBytes(qint64 start, qint64 end);

    int m_fd;
    qint64 m_blockSize;
    qint64 m_windowSize;
    qint64 m_maxLines;
    std::function<void(qint64)> m_windowScanned;
    ColumnWidths m_widths;
    LineStarts m_starts;
    qint64 m_end = 0;
    bool m_truncated = false;
    bool m_outOfMemory = false;
    bool m_shrank = false;
    qint64 m_longLine = INT64_MAX;
    qint64 m_longLines = 0;
    qint64 m_firstLongLine = -1;
};

} // namespace tableview_core
