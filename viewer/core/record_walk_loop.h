// The loop of RecordWalk::walk, included by record_walk.h. Everything a line costs is
// inlined into one function per instruction set: the 64-byte steps, the line's date, the
// index notes and the pass's own work.
#pragma once

#include "viewer/core/names.h"

namespace viewer_core {

namespace record_walk_detail {

inline std::uint64_t load8(const char *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Equal bytes, for the date and time texts of lines (8 to 24 bytes): a few 8-byte loads,
// where the library's comparison would be a call for every line of the file.
inline bool sameBytes(const char *a, const char *b, std::size_t n)
{
    if (n < 8 || n > 24)
        return n == 0 || std::memcmp(a, b, n) == 0;
    std::uint64_t differ = (load8(a) ^ load8(b)) | (load8(a + n - 8) ^ load8(b + n - 8));
    if (n > 16)
        differ |= load8(a + 8) ^ load8(b + 8);
    return differ == 0;
}

} // namespace record_walk_detail

template <typename Visitor>
inline RecordWalk::End RecordWalk::walk(Visitor &visitor)
{
    if (!m_reader.isOpen())
        return End::CannotOpen;
    if (m_whole && (m_buildDays || m_buildLines))
        m_build.start(m_buildDays, m_buildLines, m_reader.stamp());
    else if (m_notes)
        m_build.startNotes(m_notes, m_partLines, m_reader.stamp());
#if LINE_SCAN_HAS_AVX2
    if (!PlainLineScanInUse())
        return walkAvx2(*this, visitor);
#endif
    return loop<PlainMasks>(visitor);
}

#if LINE_SCAN_HAS_AVX2
template <typename Visitor>
__attribute__((target("avx2,popcnt,bmi"))) RecordWalk::End RecordWalk::walkAvx2(RecordWalk &walk, Visitor &visitor)
{
    return walk.loop<Avx2Masks>(visitor);
}
#endif

template <typename Masks, typename Visitor>
__attribute__((always_inline)) inline RecordWalk::End RecordWalk::loop(Visitor &visitor)
{
    // Kept here, not in a member: fields no pass reads cost nothing.
    WalkLine line;
    // The steps look for LFs only. A lone CR ends a line too, but a line of the station's
    // ten fields with a readable date holds none: only the other lines (another TAB count,
    // an unreadable date, too long, unfinished) are looked at for one and cut there.
    while (nextSegment()) {
        const char *base = m_reader.data();
        std::size_t pos = m_reader.pos();    // start of the line in hand
        std::size_t end = m_reader.end();
        std::size_t block = pos;             // start of the current 64-byte step
        LineTabs lineTabs;
        Step step = Step::Line;
        // The lines that end in one step; false when a line says the walk is over.
        const auto takeStep = [&](std::uint64_t tabs, std::uint64_t lfs) __attribute__((always_inline)) {
            while (lfs) {
                const std::uint64_t lowest = lfs & (0 - lfs);
                const std::uint64_t below = lowest - 1;
                lineTabs.add<Masks>(tabs & below, block - pos);
                tabs &= ~(below | lowest);
                lfs ^= lowest;
                const std::size_t lf = block + static_cast<std::size_t>(__builtin_ctzll(lowest));
                step = lf - pos <= LineReader::MaxLineLength ? handle(visitor, line, base, pos, lf, lineTabs.shape())
                                                              : handleLong(visitor, line, base, pos, lf, lineTabs);
                if (step != Step::Line)
                    return false;
                pos = lf + 1;
                lineTabs = LineTabs();
            }
            lineTabs.add<Masks>(tabs, block - pos);
            return true;
        };
        for (;;) {
            // Whole steps while the data lasts, then the few bytes at its end.
            bool going = true;
            while (going && block + 64 <= end) {
                // The hardware fetches ahead only within a page; the walk asks for the bytes a
                // page on, so a mapped file streams in while the lines before are looked at.
                __builtin_prefetch(base + block + 4096);
                std::uint64_t tabs, lfs;
                Masks::masks(base + block, tabs, lfs);
                going = takeStep(tabs, lfs);
                block += 64;
            }
            if (going && block < end) {
                std::uint64_t tabs, lfs;
                Masks::masks(base + block, tabs, lfs);
                const std::uint64_t valid = (1ull << (end - block)) - 1;
                going = takeStep(tabs & valid, lfs & valid);
                block = end;
            }
            if (!going) {
                if (step == Step::End)
                    return finishWalk();
                return step == Step::Cancelled ? End::Cancelled : End::Stopped;
            }
            // The data ends inside the line from pos.
            if (end - pos > LineReader::MaxLineLength) {
                // Lines ended by lone CRs (a file written with CR alone) are handed out first.
                const std::size_t lastCr = LastLoneCr(base, pos, end);
                if (lastCr != SIZE_MAX) {
                    step = handlePieces(visitor, line, base, pos, lastCr);
                    if (step != Step::Line)
                        return step == Step::Cancelled ? End::Cancelled : End::Stopped;
                    pos = block = lastCr + 1;
                    lineTabs = LineTabs();
                    continue;
                }
                std::size_t stop = 0;
                step = skipTooLong(visitor, lineTabs.count, lineTabs.first, pos, stop);
                if (step == Step::End)
                    break;
                if (step != Step::Line)
                    return step == Step::Cancelled ? End::Cancelled : End::Stopped;
                base = m_reader.data();
                end = m_reader.end();
                pos = block = stop + 1;
                lineTabs = LineTabs();
                continue;
            }
            if (!m_reader.refill(pos)) {
                base = m_reader.data();
                pos = m_reader.pos();
                end = m_reader.end();
                if (pos < end && !m_reader.failed()) {
                    // The lines ended by lone CRs are whole, also one that ends the file.
                    const std::size_t lastCr = base[end - 1] == '\r' ? end - 1 : LastLoneCr(base, pos, end);
                    if (lastCr != SIZE_MAX) {
                        step = handlePieces(visitor, line, base, pos, lastCr);
                        if (step != Step::Line)
                            return step == Step::Cancelled ? End::Cancelled : End::Stopped;
                        pos = lastCr + 1;
                        m_reader.handedOut(pos);
                    }
                }
                // A last line without its line end is still being written: left out.
                if (pos < end)
                    m_endOffset = m_reader.offsetAt(pos);
                break;
            }
            // The unfinished line now starts elsewhere: looked at anew.
            base = m_reader.data();
            pos = block = m_reader.pos();
            end = m_reader.end();
            lineTabs = LineTabs();
        }
        if (m_reader.failed())
            return End::Unreadable;
        if (m_endOffset >= 0)
            break;
    }
    return finishWalk();
}

template <typename Visitor>
__attribute__((always_inline)) inline RecordWalk::Step RecordWalk::handle(Visitor &visitor, WalkLine &line,
                                                                          const char *base, std::size_t begin,
                                                                          std::size_t lf, const LineShape &shape)
{
    std::size_t length = lf - begin;
    if (length > 0 && base[lf - 1] == '\r')
        --length;
    if (length == 0) {
        // An empty line (an editor's) holds no reading.
        ++m_number;
        return Step::Line;
    }
    if (m_cancel && m_cancel->isSet())
        return Step::Cancelled;
    line.text = std::string_view(base + begin, length);
    // The variables of one reading share its date and time: the text is read once.
    std::string_view dateTime;
    if (shape.tabs == 9) {
        dateTime = std::string_view(base + begin + shape.secondLastTab + 1, length - shape.secondLastTab - 1);
    } else {
        if (std::memchr(line.text.data(), '\r', length))
            return handlePieces(visitor, line, base, begin, lf);
        dateTime = dateTimeTextOfOther(line.text, shape);
    }
    const bool known = dateTime.size() == m_dateLength
                       && record_walk_detail::sameBytes(dateTime.data(), m_dateText, dateTime.size());
    if (!known) {
        parseDate(dateTime);
        // A date or time that cannot be read may be two lines joined by a lone CR.
        if (m_dateDamage != LineDamage::None && std::memchr(line.text.data(), '\r', length)) {
            m_dateLength = SIZE_MAX;
            return handlePieces(visitor, line, base, begin, lf);
        }
    }
    line.shape = shape;
    line.key = shape.tabs ? std::string_view(base + begin, shape.firstTab) : line.text;
    line.offset = m_reader.offsetAt(begin);
    line.number = ++m_number;
    if (!known)
        noteDate(line.offset, line.number);
    line.damage = m_dateDamage;
    line.day = m_dateDay;
    line.dateTime = m_dateTime;
    line.inDays = m_dateInDays;
    return deliver(visitor, line);
}

template <typename Visitor>
inline RecordWalk::Step RecordWalk::handleLong(Visitor &visitor, WalkLine &line, const char *base, std::size_t begin,
                                               std::size_t lf, const LineTabs &tabs)
{
    // Lone CRs may cut it into lines short enough to read.
    if (std::memchr(base + begin, '\r', lf - begin))
        return handlePieces(visitor, line, base, begin, lf);
    return handleTooLong(visitor, m_reader.offsetAt(begin), keyOfLongLine(base + begin, tabs.count, tabs.first),
                         tailOf(base, begin, lf));
}

template <typename Visitor>
inline RecordWalk::Step RecordWalk::handlePieces(Visitor &visitor, WalkLine &line, const char *base,
                                                 std::size_t begin, std::size_t stop)
{
    for (std::size_t at = begin;;) {
        const void *cr = std::memchr(base + at, '\r', stop - at);
        std::size_t end = cr ? static_cast<std::size_t>(static_cast<const char *>(cr) - base) : stop;
        // A CR just before the LF at stop is the line's CR LF.
        if (end + 1 == stop && base[stop] == '\n')
            end = stop;
        Step step;
        if (end - at > LineReader::MaxLineLength) {
            const LineShape shape = ShapeOf(std::string_view(base + at, end - at));
            step = handleTooLong(visitor, m_reader.offsetAt(at), keyOfLongLine(base + at, shape.tabs, shape.firstTab),
                                 tailOf(base, at, end));
        } else {
            // Its length without the line end: the shape of what handle() reads.
            const std::size_t length = end - at - (end > at && base[end - 1] == '\r' && base[end] == '\n' ? 1 : 0);
            step = handle(visitor, line, base, at, end, ShapeOf(std::string_view(base + at, length)));
        }
        if (step != Step::Line || end == stop)
            return step;
        at = end + 1;
    }
}

template <typename Visitor>
inline RecordWalk::Step RecordWalk::handleTooLong(Visitor &visitor, std::int64_t offset, std::string_view key,
                                                  std::string_view tail)
{
    if (m_cancel && m_cancel->isSet())
        return Step::Cancelled;
    WalkLine line;
    line.text = key;
    line.key = key;
    line.shape = LineShape();
    line.offset = offset;
    line.number = ++m_number;
    line.damage = LineDamage::TooLong;
    // Its date and time are its last fields: read there, the line counts to its own day.
    if (readTailDate(tail, offset, line.number)) {
        line.day = m_dateDay;
        line.dateTime = m_dateTime;
        line.inDays = m_dateInDays;
    } else {
        markUndated(line);
    }
    return deliver(visitor, line);
}

template <typename Visitor>
inline RecordWalk::Step RecordWalk::skipTooLong(Visitor &visitor, int tabs, std::size_t firstTab, std::size_t pos,
                                                std::size_t &stop)
{
    // Its key is kept, and its last bytes for its date; the rest goes without being held,
    // however long the line is.
    const std::int64_t offset = m_reader.offsetAt(pos);
    const std::string_view key = keyOfLongLine(m_reader.data() + pos, tabs, firstTab);
    std::size_t search = m_reader.end();   // the first byte not looked at yet
    std::size_t keep = search - std::min(TailBytes, search - pos);
    for (;;) {
        const std::size_t kept = search - keep;
        if (!m_reader.refill(keep)) {
            const char *data = m_reader.data();
            const std::size_t last = m_reader.end();
            if (!m_reader.failed() && last > m_reader.pos() && data[last - 1] == '\r') {
                // A lone CR ends the file's last line: it is whole.
                stop = last - 1;
                const std::string_view tail = tailOf(data, m_reader.pos(), stop);
                m_reader.handedOut(last);
                return handleTooLong(visitor, offset, key, tail);
            }
            // The file ends inside it: an unfinished last line, left out as any other.
            m_endOffset = offset;
            return Step::End;
        }
        const char *data = m_reader.data();
        search = m_reader.pos() + kept;
        const std::size_t found = FindLineEnd(data, search, m_reader.end());
        if (found != SIZE_MAX) {
            stop = found;
            return handleTooLong(visitor, offset, key, tailOf(data, m_reader.pos(), stop));
        }
        // A CR as the last byte is looked at again with the bytes after it.
        search = m_reader.end();
        if (data[search - 1] == '\r')
            --search;
        keep = search - std::min(TailBytes, search - m_reader.pos());
    }
}

template <typename Visitor>
__attribute__((always_inline)) inline RecordWalk::Step RecordWalk::deliver(Visitor &visitor, WalkLine &line)
{
    // Read through an index, every byte lies among the days asked for.
    if (line.damage == LineDamage::BadDate)
        markUndated(line);
    line.needDevice = m_build.buildsLines();
    line.device = WalkLine::NoDevice;
    const LineUse use = visitor.line(line);
    if (use == LineUse::Stop)
        return Step::Stopped;
    if (use == LineUse::Own && line.damage != LineDamage::None && line.inDays)
        m_damaged.add(line.number, line.damage);
    if (line.needDevice)
        m_build.noteDevice(line.offset, line.number, line.device);
    return Step::Line;
}

} // namespace viewer_core
