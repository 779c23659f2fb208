// What every test program sets up before its Qt application: the offscreen platform and a
// private runtime folder (Qt warns without one).
#pragma once

void PrepareHeadlessTestEnvironment();
