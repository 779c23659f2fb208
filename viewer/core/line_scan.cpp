#include "viewer/core/line_scan.h"

#include "viewer/core/line_scan_core.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

bool ScanToLineFeedAvx2(LineScan &scan, LineShape &shape, std::size_t &lfPos);
bool HaveAvx2LineScan();

namespace {

struct PlainMasks {
    static void masks(const char *p, std::uint64_t &tabs, std::uint64_t &lfs)
    {
#ifdef __SSE2__
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i lf = _mm_set1_epi8('\n');
        tabs = lfs = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
            tabs |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab))))
                    << (16 * k);
            lfs |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))))
                   << (16 * k);
        }
#else
        tabs = lfs = 0;
        for (int k = 0; k < 64; ++k) {
            tabs |= static_cast<std::uint64_t>(p[k] == '\t') << k;
            lfs |= static_cast<std::uint64_t>(p[k] == '\n') << k;
        }
#endif
    }
    // Without a POPCNT instruction in plain x86-64 the builtin becomes a library call.
    static int popcount(std::uint64_t x)
    {
        x = x - ((x >> 1) & 0x5555555555555555ull);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<int>((x * 0x0101010101010101ull) >> 56);
    }
};

bool scanPlain(LineScan &scan, LineShape &shape, std::size_t &lfPos)
{
    return scanToLineFeed<PlainMasks>(scan, shape, lfPos);
}

LineScanFunction chooseScan()
{
    return HaveAvx2LineScan() ? ScanToLineFeedAvx2 : scanPlain;
}

} // namespace

LineScanFunction g_lineScan = chooseScan();

bool UsePlainLineScan(bool plain)
{
    g_lineScan = plain ? scanPlain : chooseScan();
    return g_lineScan != scanPlain || plain;
}

LineShape ShapeOf(std::string_view line)
{
    // The same steps over a copy with room after it, and no LF can stop them early.
    LineShape shape;
    const char *p = line.data();
    const std::size_t n = line.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t tabs = 0, lfs = 0;
        PlainMasks::masks(p + i, tabs, lfs);
        takeMask<PlainMasks>(shape, tabs, i);
    }
    if (i < n) {
        char tail[64] = {};
        std::memcpy(tail, p + i, n - i);
        std::uint64_t tabs = 0, lfs = 0;
        PlainMasks::masks(tail, tabs, lfs);
        takeMask<PlainMasks>(shape, tabs, i);
    }
    return shape;
}
