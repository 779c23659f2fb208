// The process-wide formats: the system's separator for the user, "C" numbers for the
// libraries that format with the C library.
#include "common/format_settings.h"
#include "support/locale_scope.h"
#include "support/qt_print.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace test_support;

namespace {

std::string printed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Qt's application object has set the C library's locale from LANG; the programs then
// take their formats and keep the C library's numbers in "C".
TEST(FormatSettings, CLibraryNumbersStayCUnderACzechSystem)
{
    LocaleScope czech("cs_CZ.UTF-8", ',');
    REQUIRE_LOCALE(czech);
    ASSERT_EQ(printed(1234.567), "1234,567") << "the Czech locale is in force";
    InitFormatSettingsFromLocale();
    EXPECT_EQ(printed(1234.567), "1234.567");
    EXPECT_EQ(printed(-0.5), "-0.500");
}

}  // namespace
