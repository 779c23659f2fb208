// Runs a test in a time zone of its own (the TZ variable, as a user's session sets it) and
// puts the one before back afterwards: local times and their changes of offset follow it.
#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <ctime>

#include "tests/support/names.h"

namespace test_support {

class TimeZoneScope {
public:
    explicit TimeZoneScope(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope &) = delete;
    TimeZoneScope &operator=(const TimeZoneScope &) = delete;

private:
    bool m_had;
    QByteArray m_before;
};

} // namespace test_support
