// Why the decoder refused a meter's answer: the link fault of the frame or, for a telegram
// whose records break, what broke and where. The bus object keeps the last one, so the
// readout can say why an answer counted as none.
#pragma once
#include <QString>

#include "mbus/names.h"

namespace mbus {

enum class FrameError;   // bus.h

namespace MBusDecode {

// What breaks a record so that nothing after it can be read.
enum class RecordFault {
    None,
    TooManyDifes,      // an 11th DIFE
    TooManyVifes,      // an 11th VIFE
    ReservedLength,    // a variable-length field of a reserved length (0xF7 to 0xFF)
    ReservedDif,       // a special-function DIF that is no record (0x3F to 0x7F, data field F with a DIFE)
    Cut,               // the record runs past the user data
};

struct Refusal {
    FrameError error{};            // FrameError::None: the telegram was decoded
    RecordFault fault = RecordFault::None;
    int offset = -1;               // byte of the telegram where the broken record starts

    bool refused() const { return error != FrameError{}; }
};

// "too many DIFEs in the record at byte 31", "wrong checksum", ...: what a log, the status
// bar and an alarm say after "answer refused"; English for logs, else translated.
QString RefusalText(const Refusal &refusal, bool translated);

} // namespace MBusDecode

} // namespace mbus
