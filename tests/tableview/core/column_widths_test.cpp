// Column widths of Rowlook's measuring pass: a byte a column, wide ones aside, and the
// widths of two parts of a file joined.
#include "tableview/core/column_widths.h"

#include <gtest/gtest.h>
#include <vector>

using namespace tableview_core;

namespace {

ColumnWidths widthsOf(const std::vector<qint64> &widths)
{
    ColumnWidths result;
    for (size_t c = 0; c < widths.size(); ++c)
        result.note(qint64(c), widths[c]);
    return result;
}

std::vector<qint64> listOf(const ColumnWidths &widths)
{
    std::vector<qint64> list;
    for (qint64 c = 0; c < widths.count(); ++c)
        list.push_back(widths.width(c));
    return list;
}

}

TEST(ColumnWidths, JoinKeepsTheWiderOfEachColumn)
{
    struct Case {
        std::vector<qint64> a, b, joined;
    };
    const Case cases[] = {
        {{1, 5, 2}, {3, 4}, {3, 5, 2}},
        {{}, {0, 7}, {0, 7}},
        {{254, 255, 300}, {255, 254, 1000}, {255, 255, 1000}},
        {{1000, 3}, {2, 4000, 1}, {1000, 4000, 1}},
    };
    for (const Case &c : cases) {
        ColumnWidths joined = widthsOf(c.a);
        joined.join(widthsOf(c.b));
        EXPECT_EQ(listOf(joined), c.joined);
        joined = widthsOf(c.b);
        joined.join(widthsOf(c.a));
        EXPECT_EQ(listOf(joined), c.joined);
    }
    const ColumnWidths widths = widthsOf({4, 300});
    EXPECT_EQ(widths.width(-1), 0);
    EXPECT_EQ(widths.width(2), 0);
}
