// Runs a test in a time zone of its own (the TZ variable, as a user's session sets it) and
// puts the one before back afterwards: local times and their changes of offset follow it.
#pragma once
#include <ctime>

#include "tests/support/environment_scope.h"
#include "tests/support/names.h"

namespace test_support {

class TimeZoneScope {
public:
    explicit TimeZoneScope(const char *zone) : m_variable("TZ", zone) { ::tzset(); }
    ~TimeZoneScope()
    {
        m_variable.restore();
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope &) = delete;
    TimeZoneScope &operator=(const TimeZoneScope &) = delete;

private:
    EnvironmentScope m_variable;
};

} // namespace test_support
