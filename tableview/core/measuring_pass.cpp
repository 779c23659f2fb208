#include "tableview/core/measuring_pass.h"

#include "common/line_parts.h"
#include "common/mapped_window.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tableview/core/names.h"

namespace tableview_core {

namespace {
// Bytes ahead of the scan that are asked into the cache.
constexpr qint64 kPrefetchAhead = 2048;

// One bit per byte of 64: TABs, LFs, bytes of 0x80 and above, and UTF-8 continuation bytes
// (0x80 to 0xBF). A field's width in characters is its bytes less its continuation bytes.
struct Masks {
    std::uint64_t tabs = 0, lfs = 0, high = 0, cont = 0;
    std::uint64_t lead2 = 0;   // leads of two-byte sequences (0xC2 to 0xDF)
};

// Without a POPCNT instruction in plain x86-64 the builtin becomes a library call.
inline int popcount64(std::uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// The plain build's steps: SSE2 where the compiler has it (every x86-64), else byte by byte.
struct PlainSteps {
    static inline __attribute__((always_inline)) void masks(const unsigned char *p, Masks &m)
    {
#ifdef __SSE2__
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i lf = _mm_set1_epi8('\n');
        for (int k = 0; k < 4; ++k) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
            const int shift = 16 * k;
            m.tabs |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, tab)))) << shift;
            m.lfs |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, lf)))) << shift;
            m.high |= std::uint64_t(unsigned(_mm_movemask_epi8(b))) << shift;
        }
#else
        for (int k = 0; k < 64; ++k) {
            const std::uint64_t bit = std::uint64_t(1) << k;
            if (p[k] == '\t')
                m.tabs |= bit;
            if (p[k] == '\n')
                m.lfs |= bit;
            if (p[k] >= 0x80)
                m.high |= bit;
        }
#endif
    }
    static inline __attribute__((always_inline)) void highMasks(const unsigned char *p, Masks &m)
    {
#ifdef __SSE2__
        const __m128i lead = _mm_set1_epi8(static_cast<char>(0xC0));
        const __m128i belowC2 = _mm_set1_epi8(static_cast<char>(0xC1));
        const __m128i aboveDF = _mm_set1_epi8(static_cast<char>(0xE0));
        for (int k = 0; k < 4; ++k) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
            const int shift = 16 * k;
            // As signed bytes, 0x80..0xBF are exactly those below 0xC0 (-64).
            m.cont |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(b, lead)))) << shift;
            const __m128i two = _mm_and_si128(_mm_cmpgt_epi8(b, belowC2), _mm_cmplt_epi8(b, aboveDF));
            m.lead2 |= std::uint64_t(unsigned(_mm_movemask_epi8(two))) << shift;
        }
#else
        for (int k = 0; k < 64; ++k) {
            const std::uint64_t bit = std::uint64_t(1) << k;
            if (p[k] >= 0x80 && p[k] < 0xC0)
                m.cont |= bit;
            if (p[k] >= 0xC2 && p[k] <= 0xDF)
                m.lead2 |= bit;
        }
#endif
    }
    static inline __attribute__((always_inline)) int popcount(std::uint64_t x) { return popcount64(x); }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define ROWLOOK_AVX2_STEPS 1
#define ROWLOOK_AVX2_TARGET __attribute__((target("avx2,popcnt,bmi,bmi2")))
// The steps on processors with AVX2: two 32-byte compares per mask and the bit-count
// instruction. Chosen at run time, so the program still runs on older processors.
struct Avx2Steps {
    static inline ROWLOOK_AVX2_TARGET void masks(const unsigned char *p, Masks &m)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        const __m256i tab = _mm256_set1_epi8('\t');
        const __m256i lf = _mm256_set1_epi8('\n');
        m.tabs = join(_mm256_cmpeq_epi8(a, tab), _mm256_cmpeq_epi8(b, tab));
        m.lfs = join(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf));
        m.high = join(a, b);
    }
    static inline ROWLOOK_AVX2_TARGET void highMasks(const unsigned char *p, Masks &m)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        // As signed bytes, 0x80..0xBF are exactly those below 0xC0 (-64).
        const __m256i lead = _mm256_set1_epi8(static_cast<char>(0xC0));
        const __m256i belowC2 = _mm256_set1_epi8(static_cast<char>(0xC1));
        const __m256i aboveDF = _mm256_set1_epi8(static_cast<char>(0xE0));
        m.cont = join(_mm256_cmpgt_epi8(lead, a), _mm256_cmpgt_epi8(lead, b));
        m.lead2 = join(_mm256_and_si256(_mm256_cmpgt_epi8(a, belowC2), _mm256_cmpgt_epi8(aboveDF, a)),
                       _mm256_and_si256(_mm256_cmpgt_epi8(b, belowC2), _mm256_cmpgt_epi8(aboveDF, b)));
    }
    static inline ROWLOOK_AVX2_TARGET int popcount(std::uint64_t x)
    {
        return __builtin_popcountll(x);
    }
    static inline ROWLOOK_AVX2_TARGET std::uint64_t join(__m256i lo, __m256i hi)
    {
        return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(lo)))
               | std::uint64_t(std::uint32_t(_mm256_movemask_epi8(hi))) << 32;
    }
};

bool haveAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")
           && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}
#else
bool haveAvx2()
{
    return false;
}
#endif

bool g_avx2Steps = haveAvx2();
} // namespace

// What the measuring pass knows in the middle of a line; it carries over from one block
// to the next, so a line, a CR LF pair or a UTF-8 sequence may straddle a block edge.
struct MeasuringPass::ScanState {
    qint64 lineStart = 0;
    qint64 column = 0;
    qint64 fieldWidth = 0;     // bytes of the field in hand less its continuation bytes
    bool lineHigh = false;
    bool lineUtf8 = true;      // no malformed sequence so far
    int need = 0;              // continuation bytes still expected
    unsigned char lo = 0x80;   // range of the next continuation byte (rules out overlong
    unsigned char hi = 0xBF;   // forms, surrogates and code points above U+10FFFF)
    qint64 lastHigh = -2;      // offset of the last byte of 0x80 and above
    bool prevCR = false;       // the last byte looked at was a CR
    bool full = false;         // the line limit is reached

    // No UTF-8 sequence is open any more: the next high byte is looked at as a lead.
    void dropSequence()
    {
        need = 0;
        lo = 0x80;
        hi = 0xBF;
    }
};

MeasuringPass::MeasuringPass(int fd, qint64 blockSize, qint64 windowSize, qint64 maxLines)
    : m_fd(fd), m_blockSize(std::max<qint64>(blockSize, 4)), m_maxLines(std::max<qint64>(maxLines, 1))
{
    const qint64 page = qint64(MappedWindow::pageSize());
    m_windowSize = (std::max<qint64>(windowSize, 1) + page - 1) / page * page;
}

bool MeasuringPass::run(qint64 from, qint64 to, bool toEnd)
{
    ScanState state;
    state.lineStart = from;
    m_end = from;
    bool ok = false;
    try {
        ok = measure(state, from, to, toEnd);
    } catch (const std::bad_alloc &) {
        // The lines before are kept; TableFile says so.
        m_truncated = true;
        m_outOfMemory = true;
        ok = true;
    }
    m_end = state.lineStart;
    return ok;
}

bool MeasuringPass::measure(ScanState &state, qint64 from, qint64 to, bool toEnd)
{
    // Windows start on whole pages; the bytes before `from` in the first one are skipped.
    const qint64 page = qint64(MappedWindow::pageSize());
    qint64 offset = from;
    {
        MappedWindow window;
        while (offset < to) {
            const qint64 base = offset / page * page;
            const qint64 length = std::min(m_windowSize, to - base);
            if (!window.map(m_fd, base, size_t(length)))
                break;
            scanBytes(state, window.data() + (offset - base), base + length - offset, offset);
            // The file shrank under the window: zeros were scanned in place of its bytes.
            if (window.cut()) {
                m_shrank = true;
                return false;
            }
            offset = base + length;
            if (m_truncated)
                return true;
            if (m_windowScanned)
                m_windowScanned(offset);
        }
    }
    // The rest is read: all of a file that cannot be mapped, and at the end what was added
    // to the file since it was opened.
    std::vector<char> buffer(static_cast<std::size_t>(m_blockSize));
    while (offset < to || toEnd) {
        const qint64 want = toEnd ? m_blockSize : std::min(m_blockSize, to - offset);
        const qint64 got = ReadAt(m_fd, buffer.data(), want, offset);
        if (got < 0)
            return false;
        if (got == 0 && offset < to) {
            // The file ended before its size at the open: it was cut while it was read.
            m_shrank = true;
            return false;
        }
        if (got == 0)
            break;
        scanBytes(state, buffer.data(), got, offset);
        offset += got;
        if (m_truncated)
            return true;
        if (got < want && offset < to) {
            m_shrank = true;
            return false;
        }
        if (got < want)
            break;
    }
    // A last line without a line feed counts like the others.
    if (toEnd && offset > state.lineStart && !state.full) {
        closeField(state);
        closeLine(state, offset, offset);
    }
    return true;
}

// Bytes at `offset` of the file, in steps of the block size.
void MeasuringPass::scanBytes(ScanState &state, const char *data, qint64 size, qint64 offset)
{
    qint64 skip = 0;
    // A byte order mark is no part of the first field.
    if (offset == 0 && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        skip = 3;
        state.lineStart = 3;
    }
    for (qint64 at = skip; at < size && !m_truncated; at += m_blockSize)
        scanBlock(state, data + at, std::min(m_blockSize, size - at), offset + at);
}

inline void MeasuringPass::closeLine(ScanState &s, qint64 end, qint64 nextStart)
{
    const bool utf8 = !s.lineHigh || (s.lineUtf8 && s.need == 0);
    // Widths were noted in characters; a Windows-1250 line has one per byte, never fewer,
    // so its fields are measured again by bytes.
    if (!utf8)
        measureBytes(s.lineStart, end);
    if (end - s.lineStart > m_longLine) {
        if (m_longLines++ == 0)
            m_firstLongLine = m_starts.count();
    }
    m_starts.push(s.lineStart, utf8);
    s.lineStart = nextStart;
    s.column = 0;
    s.lineHigh = false;
    s.lineUtf8 = true;
    s.dropSequence();
    s.full = m_starts.count() >= m_maxLines;
}

// The measuring pass's steps, built once for each instruction set; a friend, so that the
// build for AVX2 can be chosen at run time.
struct TableScan {
    template <typename Steps>
    static inline void block(MeasuringPass &t, MeasuringPass::ScanState &s, const unsigned char *p,
                             qint64 size, qint64 offset)
    {
        qint64 i = 0;
        for (; i + 64 <= size; i += 64) {
            if (t.m_truncated)
                return;
            // Mapped bytes come from memory, not from a copy the kernel just made: fetch
            // ahead, since the processor's own prefetching stops at every page.
            if (i + kPrefetchAhead < size)
                __builtin_prefetch(p + i + kPrefetchAhead);
            step<Steps>(t, s, p + i, 64, offset + i);
        }
        if (i < size && !t.m_truncated) {
            // The tail of a block: the same steps on a copy with room after it.
            unsigned char tail[64] = {};
            std::memcpy(tail, p + i, size_t(size - i));
            step<Steps>(t, s, tail, int(size - i), offset + i);
        }
    }

    // Looks at `count` (at most 64) bytes at p, which lie at `offset` in the file. Only the
    // TABs, line feeds and bytes of 0x80 and above that need a look of their own are
    // visited one by one.
    template <typename Steps>
    static inline void step(MeasuringPass &t, MeasuringPass::ScanState &s, const unsigned char *p,
                            int count, qint64 offset)
    {
        Masks m;
        Steps::masks(p, m);
        const std::uint64_t valid = count == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << count) - 1;
        m.tabs &= valid;
        m.lfs &= valid;
        m.high &= valid;
        // Text of European languages is ASCII and two-byte sequences: when every byte of
        // 0x80 and above is such a lead followed by one continuation byte, the bytes are
        // valid UTF-8 as a whole and none needs a look of its own. A lead in the last byte
        // expects its continuation in the first byte of the next step.
        std::uint64_t events = m.tabs | m.lfs;
        int needAfter = -1;   // the fast way's state for the next step
        if (m.high) {
            Steps::highMasks(p, m);
            m.cont &= valid;
            m.lead2 &= valid;
            const bool carry = s.need == 1 && s.lo == 0x80 && s.hi == 0xBF && s.lastHigh == offset - 1;
            const std::uint64_t expected = (m.lead2 << 1) | (carry ? 1 : 0);
            const bool pairs = (s.need == 0 || carry) && m.cont == (expected & valid)
                               && (m.high & ~(m.lead2 | m.cont)) == 0;
            if (pairs) {
                s.lineHigh = true;
                const bool leadAtEnd = ((m.lead2 >> (count - 1)) & 1) != 0;
                // Within the step every sequence is whole, so its TABs and line feeds are
                // never inside one.
                s.need = 0;
                needAfter = leadAtEnd ? 1 : 0;
                if (leadAtEnd)
                    s.lastHigh = offset + count - 1;
            } else {
                events |= m.high;
            }
        }
        // The width of the field in hand is counted by position: the characters before
        // byte k of the step are k less the continuation bytes before it, and a field's
        // width is the count at its end less the count at its start (`fieldFrom`, which a
        // field carried over from the step before puts below zero).
        qint64 fieldFrom = -s.fieldWidth;
        qint64 column = s.column;
        const int end = count - Steps::popcount(m.cont);
        if ((events & m.high) == 0 && s.need == 0) {
            // Only TABs and line feeds: the inner loop of the measuring pass. The line
            // limit is looked at where a line ends, the only place it can be reached.
            if (s.full && events) {
                t.m_truncated = true;
                events = 0;
            }
            // The widths so far, held here: a store through a byte pointer could change
            // anything, so the vector's own pointers would be loaded again for every field.
            const std::uint8_t *widths = t.m_widths.narrow();
            qint64 known = t.m_widths.count();
            while (events) {
                const int k = __builtin_ctzll(events);
                const std::uint64_t bit = std::uint64_t(1) << k;
                events &= events - 1;
                const qint64 at = k - Steps::popcount(m.cont & (bit - 1));
                if (m.tabs & bit) {
                    const qint64 width = at - fieldFrom;
                    if (column >= known || width > widths[column]) {
                        t.m_widths.note(column, width);
                        widths = t.m_widths.narrow();
                        known = t.m_widths.count();
                    }
                    ++column;
                    fieldFrom = at + 1;
                    continue;
                }
                // The CR of a CR LF line end is no part of the last field.
                const bool cr = k > 0 ? p[k - 1] == '\r' : s.prevCR;
                const qint64 width = at - fieldFrom - (cr ? 1 : 0);
                if (column >= known || width > widths[column])
                    t.m_widths.note(column, width);
                column = 0;
                fieldFrom = at + 1;
                t.closeLine(s, offset + k - (cr ? 1 : 0), offset + k + 1);
                widths = t.m_widths.narrow();
                known = t.m_widths.count();
                if (s.full && events) {
                    t.m_truncated = true;
                    break;
                }
            }
        } else {
            while (events) {
                if (s.full) {
                    t.m_truncated = true;
                    break;
                }
                const int k = __builtin_ctzll(events);
                const std::uint64_t bit = std::uint64_t(1) << k;
                events &= events - 1;
                if (m.high & bit) {
                    highByte(s, p[k], offset + k);
                    continue;
                }
                const qint64 at = k - Steps::popcount(m.cont & (bit - 1));
                if (s.need > 0) {
                    // A TAB or a line feed inside a UTF-8 sequence.
                    s.lineUtf8 = false;
                    s.dropSequence();
                }
                if (m.tabs & bit) {
                    t.m_widths.noteIfWider(column, at - fieldFrom);
                    ++column;
                    fieldFrom = at + 1;
                    continue;
                }
                const bool cr = k > 0 ? p[k - 1] == '\r' : s.prevCR;
                t.m_widths.noteIfWider(column, at - fieldFrom - (cr ? 1 : 0));
                column = 0;
                fieldFrom = at + 1;
                t.closeLine(s, offset + k - (cr ? 1 : 0), offset + k + 1);
            }
        }
        if (needAfter > 0) {
            // The lead in the last byte belongs to the line in hand, whatever line ended
            // before it in this step: that line's end must not forget it.
            s.need = needAfter;
            s.lineHigh = true;
        }
        // Bytes after the line limit are left unread.
        if (!t.m_truncated && s.full) {
            const std::uint64_t ends = m.tabs | m.lfs;
            if ((ends ? 64 - __builtin_clzll(ends) : 0) < count)
                t.m_truncated = true;
        }
        s.fieldWidth = end - fieldFrom;
        s.column = column;
        if (count > 0)
            s.prevCR = p[count - 1] == '\r';
    }

    // Only whether the line is UTF-8 is decided here; its width is counted by position. A
    // sequence broken by another byte makes the line Windows-1250.
    static void highByte(MeasuringPass::ScanState &s, unsigned char c, qint64 at)
    {
        s.lineHigh = true;
        if (s.need > 0 && at != s.lastHigh + 1) {
            s.lineUtf8 = false;
            s.dropSequence();
        }
        s.lastHigh = at;
        if (s.need > 0) {
            if (c < s.lo || c > s.hi) {
                s.lineUtf8 = false;
                s.need = 0;
            } else {
                s.need--;
            }
            s.lo = 0x80;
            s.hi = 0xBF;
        } else if (c >= 0xC2 && c <= 0xDF) {
            s.need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            s.need = 2;
            if (c == 0xE0)
                s.lo = 0xA0;
            else if (c == 0xED)
                s.hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            s.need = 3;
            if (c == 0xF0)
                s.lo = 0x90;
            else if (c == 0xF4)
                s.hi = 0x8F;
        } else {
            s.lineUtf8 = false;
        }
    }

    // Flattened, so that each build's steps run inline in its own instruction set.
    static __attribute__((flatten)) void plain(MeasuringPass &t, MeasuringPass::ScanState &s,
                                               const unsigned char *p, qint64 size, qint64 offset)
    {
        block<PlainSteps>(t, s, p, size, offset);
    }

#ifdef ROWLOOK_AVX2_STEPS
    static __attribute__((flatten)) ROWLOOK_AVX2_TARGET void avx2(MeasuringPass &t, MeasuringPass::ScanState &s,
                                                                  const unsigned char *p, qint64 size,
                                                                  qint64 offset)
    {
        block<Avx2Steps>(t, s, p, size, offset);
    }
#endif
};

bool MeasuringPass::haveAvx2Steps()
{
    static const bool have = haveAvx2();
    return have;
}

bool MeasuringPass::useAvx2Steps(bool on)
{
    const bool before = g_avx2Steps;
    g_avx2Steps = on && haveAvx2Steps();
    return before;
}

void MeasuringPass::scanBlock(ScanState &s, const char *data, qint64 size, qint64 offset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
#ifdef ROWLOOK_AVX2_STEPS
    if (g_avx2Steps) {
        TableScan::avx2(*this, s, p, size, offset);
        return;
    }
#endif
    TableScan::plain(*this, s, p, size, offset);
}

void MeasuringPass::closeField(ScanState &s)
{
    m_widths.noteIfWider(s.column, s.fieldWidth);
    s.column++;
    s.fieldWidth = 0;
}

// The fields of bytes start..end of the file, each noted by its length in bytes.
void MeasuringPass::measureBytes(qint64 start, qint64 end)
{
    char chunk[16384];
    qint64 column = 0;
    qint64 length = 0;
    for (qint64 at = start; at < end;) {
        const qint64 got = ReadAt(m_fd, chunk, std::min<qint64>(sizeof chunk, end - at), at);
        if (got <= 0)
            break;
        for (qint64 i = 0; i < got; ++i) {
            if (chunk[i] == '\t') {
                m_widths.note(column++, length);
                length = 0;
            } else {
                ++length;
            }
        }
        at += got;
    }
    m_widths.note(column, length);
}

} // namespace tableview_core
