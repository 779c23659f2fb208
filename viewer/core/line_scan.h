// The 64-byte steps that find the LF and the TABs of each line of a record file: the
// inner loop of the full passes. Used by LineReader only; built for plain x86-64 and,
// where the processor has it, again for AVX2.
#pragma once
#include "viewer/core/record_reader.h"
#include <cstddef>
#include <cstdint>

// Walks on to the line's LF: true with its position, adding the line's TABs to shape;
// false when the data ends first (shape then holds the TABs seen so far).
using LineScanFunction = bool (*)(LineScan &, LineShape &, std::size_t &);
extern LineScanFunction g_lineScan;
inline bool ScanToLineFeed(LineScan &scan, LineShape &shape, std::size_t &lfPos)
{
    return g_lineScan(scan, shape, lfPos);
}

// Tests run the walk of both builds: true selects the plain one, false the best one the
// processor allows. Returns whether the requested build is in use.
bool UsePlainLineScan(bool plain);
