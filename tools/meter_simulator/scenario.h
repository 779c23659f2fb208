// Scenarios for the meter simulator: which meters hang on the simulated bus, the telegrams they
// answer with (real frames from .hex files) and their fault modes. Read from a small text file
// by the meter-simulator tool and the demo; tests build MeterConfig values directly.
//
// Scenario file (UTF-8; "#" starts a comment; one statement per line, words separated by blanks):
//
//     speed 2400                   line speed for collisions and wire timing; "port" (the
//                                  default) follows the speed the station set on its port
//     wire-timing on               answers paced at 11 bits per byte (default off)
//     noise on                     the line carries noise without a pause (default off)
//     echo on                      the line hands every byte the station sends back to it,
//                                  as many level converters do (default off)
//     frames ../frames             another folder to look for telegram files in
//
//     meter 5 Heat meter hall      a meter with primary address 5 (0 to 250) and a name
//     telegram GWF-MTKcoder.hex    one telegram; repeat the line for telegrams answered in turn
//     telegram-hex 68 03 03 68 08 05 72 7F 16
//     id 12345678                  identification, 8 hex digits (BCD as on the meter's label)
//     manufacturer GWF             three letters; version N and medium N (0 to 255) likewise
//     more-records off             keep the telegrams' own 0x0F/0x1F markers (default on)
//     delay 20                     turnaround before answering, in ms
//     selection-only on            deaf to its primary address and 254 (default off)
//     fault silent [tries=N]       also: late [ms=N], late-first [ms=N] (the first of equal
//                                  requests in a row late, repeats in time), bad-checksum,
//                                  truncated [bytes=N], wrong-c [c=0x18], ack-only, double,
//                                  junk [bytes=0055A3] (those bytes in front of every answer),
//                                  each with [tries=N]
//
// A telegram file name is looked for as given (absolute), then beside the scenario file, then
// in each frames folder and its "test-frames" subfolder. Id, manufacturer, version and medium
// start from the first telegram's header; the ones given replace its values.
#pragma once

#include "tools/meter_simulator/simulated_meter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

class MeterSimulator;

struct Scenario {
    int baudrate = 0;          // 0: follow the station's port
    bool wireTiming = false;
    bool noise = false;
    bool echo = false;
    QList<MeterConfig> meters; // each already passed PrepareMeterConfig
};

// Parses scenario text. `baseDir` resolves relative names, `framesDirs` are further folders
// for telegram files. False with "line N: ..." for the first error; nothing is half-applied.
bool ParseScenario(const QString &text, const QString &baseDir, const QStringList &framesDirs,
                   Scenario &scenario, QString *error = nullptr);
bool LoadScenarioFile(const QString &path, const QStringList &framesDirs, Scenario &scenario,
                      QString *error = nullptr);

// Folders named by MBUS_FRAMES_DIR and MBUS_FRAMES_DIR_DEFAULT, the ones that exist.
QStringList DefaultFramesDirs();

// A meter with one telegram read from a .hex file (the quick form of the command line).
bool MeterFromHexFile(int primaryAddress, const QString &path, MeterConfig &meter, QString *error = nullptr);

// Parses "silent", "late ms=800 tries=2" ... (the words after "fault").
bool ParseFault(const QStringList &words, MeterFault &fault, QString *error = nullptr);

// Sets speed, wire timing, noise and echo and adds the meters; false when a meter is refused.
bool ApplyScenario(const Scenario &scenario, MeterSimulator &simulator, QString *error = nullptr);

} // namespace meter_simulator
