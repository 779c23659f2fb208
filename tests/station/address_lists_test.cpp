/*
 * Checks the text parsers of device address lists and net number lists, the address range check,
 * and the formatter that turns numbers back into list text. Each parameterized case runs one
 * parser on its text and compares the numbers it read, including those read before the text went
 * wrong. Device lists also report success, and net lists are cut off at the net limit passed in,
 * here 50. The formatting test parses its own output again to show that the two directions agree.
 */
#include "station/address_lists.h"

#include "station_test_helpers.h"

#include <gtest/gtest.h>

using namespace station;

namespace {

enum class ListKind { Device, Net };

struct ListCase {
    ListKind kind;
    const char *text;
    bool ok;                 // device lists only: the list succeeds
    std::vector<int> numbers;
};

// gtest finds this PrintTo by argument-dependent lookup and uses it whenever it prints a ListCase,
// for example in a failure message.
void PrintTo(const ListCase &c, std::ostream *os)
{
    *os << (c.kind == ListKind::Device ? "device_" : "net_") << CaseLabel(c.text);
}

// Both ends are included, so range(1, 3) gives {1, 2, 3}. If first is greater than last, the
// result is empty.
std::vector<int> range(int first, int last)
{
    std::vector<int> out;
    for (int i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

// a is taken by value, so the vector the caller passed in stays unchanged.
std::vector<int> join(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AddressListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(AddressListTest, ReadsTheNumbersOfTheList)
{
    const ListCase &c = GetParam();
    if (c.kind == ListKind::Device) {
        // The 77 already in the vector is absent from every expected list, so the parser must
        // replace the vector's contents, not add to them.
        std::vector<int> numbers{77};
        EXPECT_EQ(ParseDeviceAddressList(c.text, numbers), c.ok) << c.text;
        EXPECT_EQ(numbers, c.numbers) << c.text;
    } else {
        // 50 is the net limit. In "1-60" it cuts the run off at 50.
        EXPECT_EQ(ParseNetNumberList(c.text, 50), c.numbers) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AddressListTest,
    ::testing::Values(
        // device lists
        ListCase{ListKind::Device, "1,3,5-9", true, {1, 3, 5, 6, 7, 8, 9}},
        ListCase{ListKind::Device, "5-3", true, {5, 3}},
        ListCase{ListKind::Device, "1,", true, {1}},
        ListCase{ListKind::Device, "1,,2", false, {1}},
        ListCase{ListKind::Device, ",1", false, {}},
        ListCase{ListKind::Device, "", true, {}},
        ListCase{ListKind::Device, "3]", false, {3}},
        ListCase{ListKind::Device, "0", false, {}},
        ListCase{ListKind::Device, "251", false, {}},
        ListCase{ListKind::Device, "500", false, {}},
        ListCase{ListKind::Device, "1000", false, {}},
        ListCase{ListKind::Device, "250,501,999", true, {250, 501, 999}},
        ListCase{ListKind::Device, "1-250,501-999", true, join(range(1, 250), range(501, 999))},
        ListCase{ListKind::Device, "007, 12 ,3", true, {7, 12, 3}},
        ListCase{ListKind::Device, "4,4", true, {4, 4}},
        ListCase{ListKind::Device, "1,x", false, {1}},
        ListCase{ListKind::Device, "+5", false, {}},
        ListCase{ListKind::Device, "99999999999", false, {}},
        ListCase{ListKind::Device, "1-", true, {1}},
        // 1001 addresses: one more than the device table holds
        ListCase{ListKind::Device, "1-999,1,2", false, join(range(1, 999), {1})},
        // net lists
        ListCase{ListKind::Net, "001,002,005", true, {1, 2, 5}},
        ListCase{ListKind::Net, "1-60", true, range(1, 50)},
        ListCase{ListKind::Net, "5,1000,6", true, {5}},
        ListCase{ListKind::Net, "1,x,2", true, {1}},
        ListCase{ListKind::Net, "0-3", true, {0, 3}},
        ListCase{ListKind::Net, "", true, {}},
        ListCase{ListKind::Net, "4]5", true, {4}},
        ListCase{ListKind::Net, "7,3-5", true, {7, 3, 4, 5}}));

// The limit counts numbers, not list items. Here 48 numbers come from 1-48, two more come from
// 100-200, and 300 is never reached.
TEST(AddressList, StopsANetListAtTheFiftiethNetEvenInsideARun)
{
    std::vector<int> expected = range(1, 48);
    expected.push_back(100);
    expected.push_back(101);
    EXPECT_EQ(ParseNetNumberList("1-48,100-200,300", 50), expected);
}

TEST(AddressList, ValidAddressesArePrimaryOrSecondaryRanges)
{
    int valid = 0;
    for (int a = -5; a <= 1005; ++a)
        valid += IsValidListAddress(a) ? 1 : 0;
    // From -5 to 1005, the valid addresses are 1..250 (250 of them) and 501..999 (499 of them),
    // which makes 749.
    EXPECT_EQ(valid, 749);
    EXPECT_TRUE(IsValidListAddress(1));
    EXPECT_TRUE(IsValidListAddress(250));
    EXPECT_FALSE(IsValidListAddress(251));
    EXPECT_FALSE(IsValidListAddress(500));
    EXPECT_TRUE(IsValidListAddress(501));
    EXPECT_TRUE(IsValidListAddress(999));
}

TEST(AddressList, FormatsAscendingWithRunsJoined)
{
    // The output is sorted and repeats are dropped. A run of two, such as 5 and 6, is still
    // written as a range.
    EXPECT_EQ(FormatAddressList({7, 501, 3, 1, 2}), "1-3,7,501");
    EXPECT_EQ(FormatAddressList({5, 6}), "5-6");
    EXPECT_EQ(FormatAddressList({9, 9, 9}), "9");
    EXPECT_EQ(FormatAddressList({}), "");
    std::vector<int> numbers;
    // Parsing the formatted text gives back all 749 addresses, so the formatter's output is
    // accepted by the device parser.
    ASSERT_TRUE(ParseDeviceAddressList(FormatAddressList(join(range(1, 250), range(501, 999))), numbers));
    EXPECT_EQ(numbers.size(), 749u);
}

}  // namespace
