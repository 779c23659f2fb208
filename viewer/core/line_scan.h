// The 64-byte steps that find the LFs and TABs of a record file: one bit per TAB and per
// LF among 64 bytes, built for plain x86-64 (SSE2) and, where the compiler can target it,
// for AVX2; and the bookkeeping of a line's TABs. The record walk builds its loop once
// with each (record_walk.h).
#pragma once
#include "viewer/core/record_reader.h"

#include <cstddef>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define LINE_SCAN_HAS_AVX2 1
#else
#define LINE_SCAN_HAS_AVX2 0
#endif

#include "viewer/core/names.h"

namespace viewer_core {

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

#if LINE_SCAN_HAS_AVX2
// Two 32-byte compares per step and the bit-count instruction. Only code built for these
// instructions may call it (the walk's AVX2 loop).
struct Avx2Masks {
    __attribute__((target("avx2"))) static void masks(const char *p, std::uint64_t &tabs, std::uint64_t &lfs)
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
    // Inlined into the AVX2 loop, the builtin becomes the POPCNT instruction there.
    static int popcount(std::uint64_t x) { return __builtin_popcountll(x); }
};
#endif

// Whether this processor runs the AVX2 build (AVX2, POPCNT and BMI).
bool HaveAvx2LineScan();

// The TABs of one line, gathered 64-byte step by step: how many, where the first is, and
// the masks of the last two steps that had any, which hold the line's last two TABs.
// Positions count from the line's start; a step's base may wrap below zero for the step
// in which the line begins (the sums are right again).
struct LineTabs {
    int count = 0;
    std::size_t first = 0;
    std::uint64_t lastMask = 0;
    std::uint64_t previousMask = 0;
    std::size_t lastBase = 0;
    std::size_t previousBase = 0;

    template <typename Masks>
    void add(std::uint64_t mask, std::size_t base)
    {
        if (!mask)
            return;
        if (count == 0)
            first = base + static_cast<std::size_t>(__builtin_ctzll(mask));
        count += Masks::popcount(mask);
        previousMask = lastMask;
        previousBase = lastBase;
        lastMask = mask;
        lastBase = base;
    }

    LineShape shape() const
    {
        LineShape shape;
        shape.tabs = count;
        if (count == 0)
            return shape;
        shape.firstTab = first;
        const int high = 63 - __builtin_clzll(lastMask);
        shape.lastTab = lastBase + static_cast<std::size_t>(high);
        const std::uint64_t rest = lastMask & ~(1ull << high);
        if (rest)
            shape.secondLastTab = lastBase + static_cast<std::size_t>(63 - __builtin_clzll(rest));
        else if (count > 1)
            shape.secondLastTab = previousBase + static_cast<std::size_t>(63 - __builtin_clzll(previousMask));
        return shape;
    }
};

} // namespace viewer_core
