// Line starts of Rowlook's measuring pass, kept in chunks of 4 bytes a line.
#include "tableview/core/line_starts.h"

#include <gtest/gtest.h>

using namespace tableview_core;

// Starts come back as pushed across chunk edges and across jumps that do not fit an
// offset of 31 bits (a line of more than 2 GiB), with each line's encoding.
TEST(LineStarts, KeepsEveryStartAcrossChunksAndLongLines)
{
    LineStarts starts;
    std::vector<qint64> pushed;
    qint64 at = 0;
    const qint64 count = 2 * LineStarts::ChunkLines + 10;
    for (qint64 i = 0; i < count; ++i) {
        pushed.push_back(at);
        starts.push(at, i % 3 != 0);
        at += i % 50000 == 7 ? (qint64(3) << 30) : 1 + i % 120;
    }
    ASSERT_EQ(starts.count(), count);
    for (qint64 i = 0; i < count; ++i) {
        ASSERT_EQ(starts.start(i), pushed[size_t(i)]) << "line " << i;
        ASSERT_EQ(starts.isUtf8(i), i % 3 != 0) << "line " << i;
    }
    starts.clear();
    EXPECT_EQ(starts.count(), 0);
    starts.push(5, true);
    EXPECT_EQ(starts.start(0), 5);
}
