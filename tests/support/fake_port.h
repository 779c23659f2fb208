// A serial port for unit tests: records every call, keeps what was written, and hands
// out scripted answers at chosen times of the program clock. Serves where a pty cannot
// (parity switching, failing opens and writes, exact timing with the fast clock).
#pragma once
#include "mbus/serial_port.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "tests/support/names.h"

namespace test_support {

class FakePort : public SerialPort {
public:
    struct Write {
        QByteArray bytes;
        std::int64_t tick;     // AppClock().tickMs() when written
        Parity parity;
    };

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void setPortNumber(int comNumber) override;
    int portNumber() const override { return m_port; }
    void setBaudrate(int bitsPerSecond) override;
    int baudrate() const override { return m_baudrate; }
    bool setParity(Parity parity) override;
    Parity parity() const { return m_parity; }
    int write(const std::uint8_t *data, int count) override;
    int available() override;
    int read(std::uint8_t *data, int count) override;
    QString lastError() const override { return m_error; }
    QString lastErrorGroup() const override { return m_errorGroup; }
    bool isLost() const override { return m_lost; }

    // Bytes that become readable delayMs after now (AppClock).
    void deliver(const QByteArray &bytes, std::int64_t delayMs = 0);
    // Bytes queued and not read yet, arrived or not.
    int pending() const;

    // Called after each accepted write, e.g. to deliver() an answer.
    std::function<void(FakePort &port, const QByteArray &written)> onWrite;
    // Results of the next opens, one per open; true once the list is empty.
    QList<bool> openResults;
    // What a refused open reports: the port's reason and, for a refused permission, the
    // group the user must be in.
    QString openError = QStringLiteral("open refused by the test");
    QString openErrorGroup;
    // Set: the device is gone; reads, writes and counts fail from now on until a close.
    void loseDevice(const QString &reason);
    // Every write fails with -1 while set.
    bool failWrites = false;

    // "open", "open failed", "close", "parity none", "parity even", "port 3",
    // "speed 2400", "write 5" (also when refused) in call order.
    QStringList calls;
    std::vector<Write> writes;     // accepted writes only
    QByteArray written() const;    // all accepted bytes in order
    int availableCalls = 0;

private:
    struct Chunk { std::int64_t due; QByteArray bytes; };
    void moveArrived();

    bool m_open = false;
    int m_port = 1;
    int m_baudrate = 2400;
    Parity m_parity = Parity::Even;
    QString m_error;
    QString m_errorGroup;
    bool m_lost = false;
    std::deque<Chunk> m_coming;
    QByteArray m_arrived;
};

// Bytes written as hex pairs separated by blanks ("10 40 05 45 16"), to script what the
// far end says; a malformed text fails the running test.
QByteArray HexBytes(const char *text);

// A real meter's telegram from the project's telegram folder (see telegrams.h); empty when it
// is not there.
QByteArray RealTelegram(const QString &name);

} // namespace test_support
