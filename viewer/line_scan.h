// The 64-byte steps that find the LF and the TABs of each line of a record file: the
// inner loop of the full passes. Used by LineReader only; built for plain x86-64 and,
// where the processor has it, again for AVX2.
#pragma once
#include "viewer/record_reader.h"
#include <cstddef>
#include <cstdint>

// Where the walk stands in the reader's buffer; the bit masks of the 64 bytes at scan
// carry over from one line to the next. The buffer has 64 readable bytes after end.
struct LineScan {
    const char *base;
    std::size_t pos;        // start of the line in hand
    std::size_t end;        // end of the data
    std::size_t scan;       // start of the current 64-byte step
    std::uint64_t tabBits;  // TABs of that step not yet handed out
    std::uint64_t lfBits;   // LFs of that step not yet handed out
    bool haveBlock;
};

// Walks on to the line's LF: true with its position, adding the line's TABs to shape;
// false when the data ends first (shape then holds the TABs seen so far).
bool ScanToLineFeed(LineScan &scan, LineShape &shape, std::size_t &lfPos);

// Tests run the walk of both builds: true selects the plain one, false the best one the
// processor allows. Returns whether the requested build is in use.
bool UsePlainLineScan(bool plain);
