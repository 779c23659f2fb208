// Runs part of a test under a system locale: the C library's, as Qt's application object
// sets it from LANG at start, and the format settings' decimal separator of that locale.
// scripts/install_deps.sh generates the locales; where one is missing the test is skipped,
// and fails instead when QUELLMARK_REQUIRE_LOCALES is set (as CI sets it).
#pragma once
#include "common/format_settings.h"

#include <QtGlobal>
#include <clocale>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/names.h"

namespace test_support {

class LocaleScope {
public:
    LocaleScope(const char *name, QChar decimalSeparator) : m_name(name), m_oldFormat(AppFormat())
    {
        const char *old = std::setlocale(LC_ALL, nullptr);
        m_oldLocale = old ? old : "C";
        m_available = std::setlocale(LC_ALL, name) != nullptr;
        if (m_available)
            AppFormat().DecimalSeparator = decimalSeparator;
    }
    ~LocaleScope()
    {
        std::setlocale(LC_ALL, m_oldLocale.c_str());
        AppFormat() = m_oldFormat;
    }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

    bool available() const { return m_available; }
    std::string missingText() const
    {
        return "the locale " + m_name + " is not generated on this machine (scripts/install_deps.sh generates it)";
    }
    static bool required() { return !qEnvironmentVariableIsEmpty("QUELLMARK_REQUIRE_LOCALES"); }

private:
    std::string m_name;
    std::string m_oldLocale;
    FormatSettings m_oldFormat;
    bool m_available = false;
};

// Ends the test when the scope's locale is missing: a failure where locales are required,
// else a skip that says why.
#define REQUIRE_LOCALE(scope)                                \
    do {                                                     \
        if (!(scope).available()) {                          \
            if (LocaleScope::required())                     \
                FAIL() << (scope).missingText();             \
            GTEST_SKIP() << (scope).missingText();           \
        }                                                    \
    } while (false)

} // namespace test_support
