// Reading a large file in parts on several threads: where the parts start (each at the
// start of a line, so every line lies in one part), and running one piece of work per
// part with the results joined afterwards in file order by the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace common {

// More threads than this add little: they share the memory bus, and the user waits for
// the window while they run.
constexpr int kMostPartThreads = 4;

// The threads a pass over parts uses by default: the processor's cores, at most
// kMostPartThreads.
int DefaultPartThreads();

// The bounds of up to `parts` parts of fd's bytes [from, size): from, then the first byte
// after an LF at or after each part's share, then size. A part the rest of the file holds
// no LF for is left out, so there may be fewer parts than asked; a read error ends the
// search there.
std::vector<std::int64_t> LinePartBounds(int fd, std::int64_t from, std::int64_t size, int parts);

// Reads at `offset` until `size` bytes are in or the file ends, whatever signals come;
// -1 on a read error before any byte.
std::int64_t ReadAt(int fd, char *data, std::int64_t size, std::int64_t offset);

// Runs work(k) for k = 0 .. count - 1 and returns when all have finished. Without
// `waiting`, part 0 runs on the calling thread; with it, every part runs on a thread of its
// own while the calling thread calls waiting() about every intervalMs (a part for which no
// thread can be had runs on the calling thread).
void RunParts(std::size_t count, const std::function<void(std::size_t)> &work,
              const std::function<void()> &waiting = {}, int intervalMs = 50);

} // namespace common
