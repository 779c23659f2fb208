// Strict reader of ".hex" telegram files: whitespace-separated bytes written as two hex digits each.
// Used by the simulator's scenarios and by the tests that feed real meter telegrams to the decoder.
#pragma once

#include <QByteArray>
#include <QString>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

// Parses text such as "68 03 03 68 08 01 72 ...". Every token must be exactly two hex digits
// (either case); tokens are separated by spaces, tabs or line breaks. Anything else, or no byte
// at all, fails with a message naming the first bad token and its position; `bytes` is then empty.
bool ParseHexText(const QString &text, QByteArray &bytes, QString *error = nullptr);

// Reads a file and parses it with ParseHexText. Files larger than 1 MiB are refused: a telegram
// is at most 261 bytes, so a huge file is a wrong path rather than a telegram.
bool ReadHexFile(const QString &path, QByteArray &bytes, QString *error = nullptr);

} // namespace meter_simulator
