// The line walk built for AVX2 (two 32-byte compares per step and the bit-count
// instructions), chosen at start-up when the processor has them. GCC only; elsewhere the
// plain build serves.
#include "viewer/core/line_scan.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)

#pragma GCC push_options
#pragma GCC target("avx2,popcnt,bmi")
#include <immintrin.h>

#include "viewer/core/line_scan_core.h"

namespace {

// Bit k of each mask stands for byte k of the 64: the low 32 bits come from the compare of
// p[0..31] and the high 32 bits from p[32..63], so both loads need 64 readable bytes from p.
struct Avx2Masks {
    static void masks(const char *p, std::uint64_t &tabs, std::uint64_t &lfs)
    {
        const __m256i tab = _mm256_set1_epi8('\t');
        const __m256i lf = _mm256_set1_epi8('\n');
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        tabs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, tab)))
               | static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, tab)))) << 32;
        lfs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf)))
              | static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)))) << 32;
    }
    static int popcount(std::uint64_t x) { return __builtin_popcountll(x); }
};

} // namespace

// The walk instantiated with these masks returns what scanToLineFeed returns: true with lfPos at
// the next LF, false once the scan has reached the end of the data.
bool ScanToLineFeedAvx2(LineScan &scan, LineShape &shape, std::size_t &lfPos)
{
    return scanToLineFeed<Avx2Masks>(scan, shape, lfPos);
}

#pragma GCC pop_options

// This checks the running processor, not the compiler; __builtin_cpu_init must run before the
// __builtin_cpu_supports queries so that they read the detected features.
bool HaveAvx2LineScan()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")
           && __builtin_cpu_supports("bmi");
}

#else

// Without the GCC x86-64 build the walk reports no LF at all, and HaveAvx2LineScan below reports
// false.
bool ScanToLineFeedAvx2(LineScan &, LineShape &, std::size_t &)
{
    return false;
}

bool HaveAvx2LineScan()
{
    return false;
}

#endif
