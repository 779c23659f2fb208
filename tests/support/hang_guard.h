// A time limit of the test's own for work that could hang on a named pipe: the tests of
// "no writer or reader waits on a pipe" fail by this limit instead of stopping the suite.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#include "tests/support/names.h"

namespace test_support {

// Runs `work` on the calling thread (windows and timers stay on theirs). When it has not
// ended after `ms`, a watchdog opens the other ends of `pipes`, so that an open(), read()
// or write() held by one of them returns, and keeps them drained until the work ends.
// True when the work ended within the limit.
bool FinishesWithin(int ms, const QStringList &pipes, const std::function<void()> &work);

} // namespace test_support
