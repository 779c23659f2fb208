// The body of the line walk, included by each translation unit that builds it for one
// instruction set. Everything here has internal linkage, so the builds never mix.
#pragma once
#include "viewer/core/line_scan.h"

namespace {

// Masks supplies masks(p, tabs, lfs) (one bit per TAB and per LF among 64 bytes) and
// popcount(x).
template <typename Masks>
inline void takeMask(LineShape &shape, std::uint64_t m, std::size_t base)
{
    if (!m)
        return;
    if (shape.tabs == 0)
        shape.firstTab = base + static_cast<std::size_t>(__builtin_ctzll(m));
    const int high = 63 - __builtin_clzll(m);
    const std::uint64_t rest = m & ~(1ull << high);
    shape.secondLastTab = rest ? base + static_cast<std::size_t>(63 - __builtin_clzll(rest)) : shape.lastTab;
    shape.lastTab = base + static_cast<std::size_t>(high);
    shape.tabs += Masks::popcount(m);
}

template <typename Masks>
inline bool scanToLineFeed(LineScan &s, LineShape &shape, std::size_t &lfPos)
{
    for (;;) {
        if (!s.haveBlock) {
            if (s.scan >= s.end)
                return false;
            // The hardware fetches ahead only within a page; the walk asks for the bytes a
            // page on, so a mapped file streams in while the lines before are looked at.
            __builtin_prefetch(s.base + s.scan + 4096);
            Masks::masks(s.base + s.scan, s.tabBits, s.lfBits);
            const std::size_t avail = s.end - s.scan;
            if (avail < 64) {
                const std::uint64_t valid = (1ull << avail) - 1;
                s.tabBits &= valid;
                s.lfBits &= valid;
            }
            s.haveBlock = true;
        }
        if (s.lfBits) {
            const int k = __builtin_ctzll(s.lfBits);
            const std::uint64_t below = k ? ~0ull >> (64 - k) : 0;
            // Positions relative to the line's start; the unsigned wrap of scan - pos
            // cancels out for a line that began inside this step.
            takeMask<Masks>(shape, s.tabBits & below, s.scan - s.pos);
            lfPos = s.scan + static_cast<std::size_t>(k);
            s.tabBits &= k == 63 ? 0 : ~((2ull << k) - 1);
            s.lfBits &= s.lfBits - 1;
            return true;
        }
        takeMask<Masks>(shape, s.tabBits, s.scan - s.pos);
        s.haveBlock = false;
        s.scan += 64;
        if (s.scan > s.end)
            s.scan = s.end;   // the step went past the data; the next fill rescans the line
    }
}

} // namespace
