// What every test program sets up before its Qt application: the offscreen platform and a
// private runtime folder (Qt warns without one), and a folder of their own for the serial
// lines' lock files.
#pragma once

void PrepareHeadlessTestEnvironment();
