// Where the tests find real meter telegrams: the project's own copy in tests/data/telegrams,
// or the folder named by MBUS_FRAMES_DIR (a larger collection, same layout).
#pragma once

#include <QString>
#include <gtest/gtest.h>

#include "tests/support/names.h"

namespace test_support {

// The telegram root: holds test-frames/, error-frames/ and unsupported-frames/.
QString TelegramsDir();
// True when the telegram root has its test-frames/ folder.
bool HaveTelegrams();

// GTEST_SKIP() only leaves the function it is written in; as a macro this ends the test body
// (or SetUp) that uses it, so a test whose telegrams are missing is skipped, never failed.
#define SKIP_WITHOUT_TELEGRAMS()                                                                   \
    if (!HaveTelegrams())                                                                          \
    GTEST_SKIP() << "no telegrams in " << TelegramsDir().toStdString()                            \
                 << " (set MBUS_FRAMES_DIR to a folder with test-frames/)"

} // namespace test_support
