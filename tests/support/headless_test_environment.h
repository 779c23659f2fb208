// What every test program sets up before its Qt application: the offscreen platform and a
// private runtime folder (Qt warns without one), and a folder of their own for the serial
// lines' lock files.
#pragma once

#include "tests/support/names.h"

namespace test_support {

void PrepareHeadlessTestEnvironment();

} // namespace test_support
