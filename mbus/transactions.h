// The two conversations with one meter, each with repeats and short status texts:
// SndNkeWithRepeat resets the meter's link (or selects it by its secondary address),
// ReqUd2WithRepeat asks for its data and decodes the answer into the bus object.
// The readout, the device searches, the variables editor and the set-address tool call
// them through thin wrappers that choose the repeat count, pause and status sink.
#pragma once
#include "mbus/bus.h"

#include <QByteArray>
#include <QString>
#include <functional>

#include "mbus/names.h"

namespace mbus {

// Receives each status text; the text replaces the previous one where it is shown.
using StatusSink = std::function<void(const QString &text)>;

// The main window shows "Sending REQ_UD2 - %i.tray", the dialogs "Sending REQ_UD2 %i.tray".
enum class ReqUd2StatusText { MainWindow, Dialog };

struct TransactionSettings {
    int Repeat = 1;             // tries; below 1 nothing is sent
    int Pause = 0;              // ms before each REQ_UD2 and after a good answer
    ReqUd2StatusText ReqUd2Text = ReqUd2StatusText::MainWindow;
    StatusSink Status;          // may be empty
};

// List addresses (the device tables' MBusAddress): 0 to 254 reach a meter by its
// primary address, 501 and above one by the secondary address put into
// TMBUS::SecondaryAddress beforehand. 255 to 500 and negative numbers reach nothing, and
// neither does a secondary address that is not 1 to 8 decimal digits: such a call fails at
// once, since a stray byte on the line would otherwise pass for the meter's answer.
enum class MeterPath { Primary, Secondary, Invalid };
constexpr int MaxPrimaryListAddress = 254;
constexpr int FirstSecondaryListAddress = 501;
MeterPath MeterPathOf(int listAddress);

// A meter that answers a selection needs this long before it takes the next frame.
constexpr int SelectionSettleMs = 1000;
// Quiet time on the line before each SND_NKE or selection.
constexpr int SndNkeLeadMs = 100;

// True when the meter answered (0xE5 to SND_NKE, any byte to a selection) within the
// tries; afterwards TMBUS::Address is the meter's primary address, or 253 when selected.
// False with "Device is not responding" as the last text; TMBUS::LastError says why
// (FrameError::BadAddress: nothing was sent).
bool SndNkeWithRepeat(TMBUS &bus, int listAddress, const TransactionSettings &settings);

// True when an answer arrived from the meter asked and decoded; TMBUS::Frame and the decode
// results are then this answer's, and the pause has been waited after it. An answer from
// another address (or, after a selection, with another identification) counts as none
// (FrameError::WrongSender), and so does `previousTelegram` again, byte for byte: the
// caller passes the meter's telegram before this one when it toggled the frame count bit
// since, so that a late repeat of the old telegram is never taken for the new one
// (FrameError::Repeated). A try listens past such frames for the rest of its time-out. A
// secondary meter is selected again before every try, always by the secondary address the
// call started with.
bool ReqUd2WithRepeat(TMBUS &bus, int listAddress, bool fcb, const TransactionSettings &settings,
                      const QByteArray &previousTelegram = QByteArray());

// A port whose device went away ends either transaction after the try it broke: no
// further try can reach the meter (TMBUS::PortLost, FrameError::PortLost). A bus whose
// conversation is cancelled (TMBUS::Cancelled) makes no further try either.
// A meter that answers only a retry, after a try that heard nothing, is late and may still
// owe the answers to the earlier tries: TMBUS::OwedAnswersUntil keeps the next frame back
// until they are due, and they are dropped.
// A try that saw bytes which are no answer of the meter asked (a wrong first byte, a frame
// cut short, an answer from another address, a broken checksum or stop byte) leaves
// TMBUS::LineUnsettled set: the next frame, of this meter or the next, goes out only once
// the line is quiet (TMBUS::WaitQuietLine). A try that saw nothing keeps its timing.

// SndNkeWithRepeat with five tries, as the set-address tool uses it.
bool SndNkeFiveTries(TMBUS &bus, int listAddress, const StatusSink &status);

// Why the port could not be opened, for the status bar (translated) or a log (English):
// "Error: The serial port can not be opened: /dev/ttyS0: Permission denied - the user must
// be in group dialout". Without a reason from the port, the first part alone.
QString PortOpenFailureText(const SerialPort *port, bool translated);
// The port's reason alone, with the advice of a refused permission; for a line that
// another program holds, "COM1 is in use by another program (pid 4242)".
QString PortFailureReason(const SerialPort *port, bool translated);
// The groups a user joins to use serial lines: "dialout" (Debian) and "uucp". Not "root",
// "tty" (it may write to every user's terminal) or any other owner of a device file: joining
// it would give far more than a port.
bool IsSerialUserGroup(const QString &group);
// What a user refused a device owned by `group` can do: join that group when it is one
// of the above, else ask the administrator.
QString PortPermissionAdvice(const QString &group, bool translated);
// The port went away during a conversation: "Error: The serial port was lost: /dev/ttyUSB0:
// Input/output error".
QString PortLostText(const SerialPort *port, bool translated);

} // namespace mbus
