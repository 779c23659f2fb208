// Sets the process-wide decimal separator for one test and restores it afterwards.
#pragma once
#include "common/format_settings.h"

#include "tests/support/names.h"

namespace test_support {

class SeparatorScope {
public:
    explicit SeparatorScope(QChar separator) : m_old(AppFormat().DecimalSeparator)
    {
        AppFormat().DecimalSeparator = separator;
    }
    ~SeparatorScope() { AppFormat().DecimalSeparator = m_old; }
    SeparatorScope(const SeparatorScope &) = delete;
    SeparatorScope &operator=(const SeparatorScope &) = delete;

private:
    QChar m_old;
};

} // namespace test_support
