// The serial line as the bus object sees it. The real one is TermiosPort; tests use a
// fake that records calls, and end-to-end tests the real one on a pseudo-terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <QString>

#include "mbus/names.h"

namespace mbus {

class SerialPort {
public:
    enum class Parity { None, Even };
    virtual ~SerialPort() = default;
    virtual bool open() = 0;                  // with the port number and speed set before
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void setPortNumber(int comNumber) = 0;   // COM1..COM99
    virtual int portNumber() const = 0;
    virtual void setBaudrate(int bitsPerSecond) = 0;
    virtual int baudrate() const = 0;
    virtual bool setParity(Parity parity) = 0;        // drains output first
    virtual int write(const std::uint8_t *data, int count) = 0;  // bytes written (0 when closed), -1 on error
    virtual int available() = 0;                      // received bytes waiting (0 when closed)
    virtual int read(std::uint8_t *data, int count) = 0;         // up to count, never blocks; -1 on error
    // The device and the system's reason of the last failure ("/dev/ttyS0: Permission denied").
    virtual QString lastError() const = 0;
    // The group that owns the device file, when the last open was refused for want of
    // permission ("dialout" on Debian, "root" for a device no user is meant to open);
    // empty otherwise.
    virtual QString lastErrorGroup() const { return QString(); }
    // True once a read, write or count of the open port failed because the device is gone
    // (an adapter pulled out, the far end of a pseudo-terminal closed). Nothing more will
    // come through it; a close ends the state.
    virtual bool isLost() const { return false; }
    // True when the last open was refused because another program holds the line; its pid
    // is then lineOwner() (0 when it cannot be told).
    virtual bool lastOpenBusy() const { return false; }
    virtual qint64 lineOwner() const { return 0; }
    // While held, a close keeps the line claimed for this program and the next open of the
    // same line takes it up again, so that a close and reopen within one conversation (the
    // wake-up's parity switch) leaves no moment for another program to take the line.
    // Ending the hold on a closed port closes it for good.
    virtual void holdLine(bool hold) { (void)hold; }
};

// Holds the line for the scope (SerialPort::holdLine).
class SerialLineHold {
public:
    explicit SerialLineHold(SerialPort &port) : m_port(port) { m_port.holdLine(true); }
    ~SerialLineHold() { m_port.holdLine(false); }
    SerialLineHold(const SerialLineHold &) = delete;
    SerialLineHold &operator=(const SerialLineHold &) = delete;

private:
    SerialPort &m_port;
};

} // namespace mbus
