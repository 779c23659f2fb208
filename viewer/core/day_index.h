// The byte offset where each day of a record file starts, built during a full read and
// kept with the file's stamp, so a record pass reads only the days of its date range.
// Owned by the structure model; rebuilt by any full scan when the file has changed.
#pragma once
#include "viewer/core/record_reader.h"
#include <cstdint>
#include <vector>

class DayIndex {
public:
    struct DayStart {
        int day = 0;                  // day number (DayNumber)
        std::int64_t offset = 0;      // byte offset of the day's first line
        std::int64_t lineNumber = 0;  // 1-based line number of that line
    };

    // The byte range of the days fromDay..toDay (both inclusive) and the line number at
    // its start. False when the index is not usable; an empty range gives begin == end.
    struct Range {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        std::int64_t firstLine = 1;
    };
    bool range(int fromDay, int toDay, Range &out) const;

    // A line whose date cannot be read. It stays where it is, inside the byte range of the
    // day before it: a pass over that day meets it and names it, every other day reads
    // as if it were not there.
    struct UndatedLine {
        std::int64_t offset = 0;
        std::int64_t lineNumber = 0;
    };

    // Usable: built by a complete read of a file whose dated lines are in date order, and
    // the file still has the same stamp.
    bool isUsable() const { return m_usable; }
    bool matches(const FileStamp &now) const { return m_usable && now == m_stamp; }
    const FileStamp &stamp() const { return m_stamp; }
    const std::vector<DayStart> &days() const { return m_days; }
    // Offset where the read stopped (an empty line or the end of the file).
    std::int64_t endOffset() const { return m_endOffset; }
    std::int64_t lineCount() const { return m_lines; }
    // The undated lines met (the first MaxUndatedLines of them) and how many there were.
    static constexpr std::size_t MaxUndatedLines = 1000;
    const std::vector<UndatedLine> &undatedLines() const { return m_undated; }
    std::int64_t undatedCount() const { return m_undatedCount; }
    // The first and last day of any readable date of the last complete build, also when
    // the lines are not in date order (the index is then not usable). False when none.
    bool dayRange(int &firstDay, int &lastDay) const;
    void clear();

    // Building during a read: start, then the lines in file order: each line whose day
    // differs from the line's before (noteDay) and each line whose date cannot be read
    // (noteUndated); then finish (only when the whole file was read) or abandon.
    void startBuild(const FileStamp &stamp);
    void noteDay(std::int64_t offset, std::int64_t lineNumber, int day);
    void noteUndated(std::int64_t offset, std::int64_t lineNumber);
    void finishBuild(std::int64_t endOffset, std::int64_t lines, const FileStamp &stampAtEnd);
    void abandon();

private:
    std::vector<DayStart> m_days;
    std::vector<UndatedLine> m_undated;
    std::int64_t m_undatedCount = 0;
    int m_firstDay = 0;
    int m_lastDay = 0;
    bool m_anyDay = false;
    FileStamp m_stamp;
    std::int64_t m_endOffset = 0;
    std::int64_t m_lines = 0;
    bool m_usable = false;
    bool m_building = false;
    bool m_ordered = true;
};
