// The real serial line: a termios device in raw mode, 8 data bits, even parity, 1 stop
// bit, no flow control, DTR and RTS off, claimed for this program while open (PortClaim).
// The bus object polls it; nothing here waits.
#pragma once
#include "mbus/port_claim.h"
#include "mbus/serial_port.h"

#include <functional>

#include "mbus/names.h"

namespace mbus {

class TermiosPort : public SerialPort {
public:
    using PathResolver = std::function<QString(int comNumber)>;

    // COM n is looked up in section "Ports" of the station settings at every open.
    TermiosPort();
    // COM n is looked up through the given resolver at every open.
    explicit TermiosPort(PathResolver resolver);
    // Always opens this device, whatever the port number (a pseudo-terminal in tests).
    explicit TermiosPort(const QString &devicePath);
    ~TermiosPort() override;
    TermiosPort(const TermiosPort &) = delete;
    TermiosPort &operator=(const TermiosPort &) = delete;

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0 && !m_parked; }
    void setPortNumber(int comNumber) override { m_portNumber = comNumber; }
    int portNumber() const override { return m_portNumber; }
    void setBaudrate(int bitsPerSecond) override;
    int baudrate() const override { return m_baudrate; }
    bool setParity(Parity parity) override;
    Parity parity() const { return m_parity; }
    int write(const std::uint8_t *data, int count) override;
    int available() override;
    int read(std::uint8_t *data, int count) override;
    QString lastError() const override { return m_lastError; }
    QString lastErrorGroup() const override { return m_lastErrorGroup; }
    bool isLost() const override { return m_lost; }
    bool lastOpenBusy() const override { return m_busy; }
    qint64 lineOwner() const override { return m_owner; }
    void holdLine(bool hold) override;

    // The device the next open uses.
    QString devicePath() const;
    // True while the open device is a pseudo-terminal (no parity, no modem lines).
    bool isPseudoTerminal() const { return m_isPty; }

private:
    bool applySettings();
    // Settings, modem lines and an empty input for the line just opened or taken up again.
    bool prepareLine();
    void closeLine();
    // Refused: another program has the line.
    void failBusy(qint64 owner);
    void fail(const QString &what, int error);
    void fail(const QString &what, const QString &reason);
    // A failure of the open port; the errors that mean the device is gone mark it lost.
    void failOpenPort(int error);
    // The system call behind open(); tests put a refusal in its place.
    virtual int openDevice(const QByteArray &path, int flags);

    PathResolver m_resolver;
    QString m_fixedPath;
    QString m_openPath;          // the device of the open port, for error texts
    QString m_claimedPath;       // the same device, links resolved
    PortClaim m_claim;
    int m_fd = -1;
    bool m_hold = false;
    bool m_parked = false;       // closed while held: the descriptor and its claim are kept
    bool m_busy = false;
    qint64 m_owner = 0;
    int m_portNumber = 1;
    int m_baudrate = 2400;
    Parity m_parity = Parity::Even;
    bool m_isPty = false;
    bool m_lost = false;
    QString m_lastError;
    QString m_lastErrorGroup;
};

} // namespace mbus
