// Sets one environment variable for as long as it lives and puts back what was there
// before: the old value, or no variable at all.
#pragma once
#include <QByteArray>
#include <QtGlobal>

#include "tests/support/names.h"

namespace test_support {

class EnvironmentScope {
public:
    EnvironmentScope(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_before(qgetenv(name))
    {
        qputenv(m_name, value);
    }
    // Only remembers the variable, for a caller that changes it itself.
    explicit EnvironmentScope(const char *name)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_before(qgetenv(name))
    {
    }
    ~EnvironmentScope() { restore(); }
    EnvironmentScope(const EnvironmentScope &) = delete;
    EnvironmentScope &operator=(const EnvironmentScope &) = delete;

    // Puts the old state back now (once; the end of the scope then leaves it alone), for an
    // owner that has to act on the restored variable.
    void restore()
    {
        if (m_restored)
            return;
        m_restored = true;
        if (m_had)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_before;
    bool m_restored = false;
};

} // namespace test_support
