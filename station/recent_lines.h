// Where the view file's last days begin in the output file: the first line dated within
// the window, exact whatever the order of the lines (a PC that read with a reset clock
// leaves a block of old dates among the new ones). RecordFiles keeps one index between
// runs, so a growing output file is read whole once and afterwards only its new lines.
#pragma once
#include "common/regular_file.h"

#include <QByteArray>
#include <QtGlobal>
#include <sys/types.h>
#include <vector>

#include "station/names.h"

struct stat;

namespace station {

// The day of a record line: its field 9 up to the first blank, as whole days of a
// date-time number (see date_texts.h); UndatedLine when the line has no date that can be
// read (it counts as recent). `line` need not end with its line end.
constexpr qint64 UndatedLine = INT64_MAX;
qint64 RecordLineDay(const char *line, qint64 length);

class RecentLineIndex {
public:
    // Offset of the first line that is not older than `oldBefore` (a date-time number: a
    // line is old when it is dated before it) or that has no readable date; the file's
    // size when every line is old; -1 when the file cannot be read.
    qint64 firstRecentLine(RegularFile &file, double oldBefore);
    // Bytes the last call read to bring the index up to date.
    qint64 lastScanBytes() const { return m_lastScanBytes; }

private:
    // A line whose day is later than that of every line before it.
    struct Step {
        qint64 offset;
        qint64 day;
    };
    bool sameFileAsIndexed(RegularFile &file, const struct stat &info);
    bool scan(RegularFile &file, qint64 from, qint64 size);
    void addLine(qint64 offset, const char *line, qint64 length);
    QByteArray sampleAt(RegularFile &file, qint64 offset, qint64 length);
    void reset();

    bool m_valid = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    qint64 m_size = 0;
    qint64 m_mtimeNs = 0;
    qint64 m_indexedEnd = 0;        // after the last whole line indexed
    QByteArray m_head;              // the first bytes and the last before m_indexedEnd, to
    QByteArray m_tail;              // see that a grown file is the one indexed, grown
    std::vector<Step> m_steps;      // ascending in offset and in day
    qint64 m_latestDay = -1;        // the day of the last step
    char m_lastDate[16] = {};       // the date text of the line before, and its day: lines
    int m_lastDateLength = -1;      // of one run share it
    qint64 m_lastDateDay = 0;
    qint64 m_lastScanBytes = 0;
};

} // namespace station
