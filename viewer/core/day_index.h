// The byte ranges of the days of a record file, built during a full read and kept with the
// file's stamp, so a record pass reads only the days of its date range. Lines out of date
// order (a station that booted with its clock reset) are kept as exceptions beside the
// ordered bulk, so a few of them cost every click only their own bytes.
// Owned by the structure model; rebuilt by any full scan when the file has changed.
#pragma once
#include "viewer/core/record_reader.h"
#include <cstdint>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

class DayIndex {
public:
    struct DayStart {
        int day = 0;                  // day number (DayNumber)
        std::int64_t offset = 0;      // byte offset of the day's first line
        std::int64_t lineNumber = 0;  // 1-based line number of that line
    };

    // A byte range to read and the line number at its start.
    struct Range {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        std::int64_t firstLine = 1;
    };
    // The byte ranges that hold the days fromDay..toDay (both inclusive), in file order and
    // apart from one another; every byte of them belongs to one of those days. False when
    // the index is not usable; a range without days gives no ranges.
    bool ranges(int fromDay, int toDay, std::vector<Range> &out) const;

    // A line whose date cannot be read. It stays where it is, inside the bytes of the day
    // of the dated line before it: a pass over that day meets it and names it, every other
    // day reads as if it were not there.
    struct UndatedLine {
        std::int64_t offset = 0;
        std::int64_t lineNumber = 0;
    };
    // Lines whose day does not fit the file's date order: one stretch of lines of one day
    // that the ordered bulk of the file leaves out.
    struct OddLines {
        int day = 0;
        std::int64_t lineNumber = 0;  // its first line
        std::int64_t lines = 0;       // lines of the stretch
    };

    // Usable: built by a complete read of the file, and the file still has the same stamp.
    bool isUsable() const { return m_usable; }
    bool matches(const FileStamp &now) const { return m_usable && now == m_stamp; }
    const FileStamp &stamp() const { return m_stamp; }
    // The first line of each day of the ordered bulk, in date order.
    const std::vector<DayStart> &days() const { return m_days; }
    // Offset where the read stopped (the end of the file, or an unfinished last line).
    std::int64_t endOffset() const { return m_endOffset; }
    std::int64_t lineCount() const { return m_lines; }
    // The undated lines met (the first MaxUndatedLines of them) and how many there were.
    static constexpr std::size_t MaxUndatedLines = 1000;
    const std::vector<UndatedLine> &undatedLines() const { return m_undated; }
    std::int64_t undatedCount() const { return m_undatedCount; }
    // The stretches out of date order, in file order (the first MaxOddLines of them), and
    // how many lines they all hold.
    static constexpr std::size_t MaxOddLines = 100;
    const std::vector<OddLines> &oddLines() const { return m_odd; }
    std::int64_t oddLineCount() const { return m_oddLineCount; }
    // The first and last day of the ordered bulk of the last complete build; when the
    // index is not usable, of any readable date. False when there is none.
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
    // A stretch of lines of one day, up to the next stretch (or the end); the lines before
    // the first dated line belong to none.
    struct Block {
        std::int64_t offset = 0;
        std::int64_t firstLine = 0;
        int day = 0;
        bool bulk = true;
    };
    // More stretches than this (a file whose dates jump back and forth on every line) give
    // no index; every click then reads the file whole.
    static constexpr std::size_t MaxBlocks = std::size_t(1) << 20;
    static constexpr std::size_t MaxOddBlocks = 1 << 16;
    void chooseBulk();
    std::int64_t blockEnd(std::size_t i) const;

    std::vector<Block> m_blocks;
    std::vector<std::uint32_t> m_bulk;   // bulk blocks in file order: their days never fall
    std::vector<std::uint32_t> m_oddBlocks;
    std::vector<DayStart> m_days;
    std::vector<OddLines> m_odd;
    std::int64_t m_oddLineCount = 0;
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
    bool m_tooMany = false;
};

} // namespace viewer_core
