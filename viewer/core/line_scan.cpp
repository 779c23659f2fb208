#include "viewer/core/line_scan.h"

#include <cstring>

#include "viewer/core/names.h"

namespace viewer_core {

bool HaveAvx2LineScan()
{
#if LINE_SCAN_HAS_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
#else
    return false;
#endif
}

LineShape ShapeOf(std::string_view line)
{
    // The same steps over a copy with room after it, and no LF can stop them early.
    LineTabs tabs;
    const char *p = line.data();
    const std::size_t n = line.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t mask = 0, lfs = 0;
        PlainMasks::masks(p + i, mask, lfs);
        tabs.add<PlainMasks>(mask, i);
    }
    if (i < n) {
        char tail[64] = {};
        std::memcpy(tail, p + i, n - i);
        std::uint64_t mask = 0, lfs = 0;
        PlainMasks::masks(tail, mask, lfs);
        tabs.add<PlainMasks>(mask, i);
    }
    return tabs.shape();
}

} // namespace viewer_core
