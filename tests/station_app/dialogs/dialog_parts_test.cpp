// Column widths that show the content: everything fits as it is, or the widest columns are
// cut to one common width, never below their minimum.
#include "station_app/dialogs/dialog_parts.h"

#include <gtest/gtest.h>
#include <vector>

using namespace station_dialogs;

namespace {

struct FitCase {
    const char *name;
    std::vector<int> natural;
    std::vector<int> minimum;
    int available;
    std::vector<int> widths;
};

class FitWidths : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitWidths, CutTheWidestFirst)
{
    const FitCase &c = GetParam();
    EXPECT_EQ(dialog_parts::FitWidths(c.natural, c.minimum, c.available), c.widths);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitWidths,
    ::testing::Values(FitCase{"AllFit", {50, 200, 80}, {40, 40, 40}, 400, {50, 200, 80}},
                      FitCase{"WidestCut", {50, 200, 80}, {40, 40, 40}, 250, {50, 120, 80}},
                      FitCase{"TwoWideCutToOneWidth", {50, 200, 180}, {40, 40, 40}, 250, {50, 100, 100}},
                      FitCase{"NeverBelowTheMinimum", {50, 200, 180}, {40, 150, 40}, 250, {50, 150, 50}},
                      FitCase{"MinimumsWiderThanTheView", {50, 200}, {45, 100}, 100, {45, 100}},
                      FitCase{"NoColumns", {}, {}, 100, {}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
