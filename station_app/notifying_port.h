// The station's serial line as the main window sees it: the real port, with the status
// events a serial component reports (opened, closed, line error) passed to callbacks.
#pragma once
#include "mbus/serial_port.h"

#include <functional>
#include <memory>

#include "station_app/names.h"

namespace station_app {

class NotifyingPort : public SerialPort {
public:
    explicit NotifyingPort(std::unique_ptr<SerialPort> inner);

    std::function<void()> onOpen;
    std::function<void()> onClose;
    std::function<void()> onError;   // a read or write the system refused

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_inner->isOpen(); }
    void setPortNumber(int comNumber) override { m_inner->setPortNumber(comNumber); }
    int portNumber() const override { return m_inner->portNumber(); }
    void setBaudrate(int bitsPerSecond) override { m_inner->setBaudrate(bitsPerSecond); }
    int baudrate() const override { return m_inner->baudrate(); }
    bool setParity(Parity parity) override { return m_inner->setParity(parity); }
    int write(const std::uint8_t *data, int count) override;
    int available() override { return m_inner->available(); }
    int read(std::uint8_t *data, int count) override;
    QString lastError() const override { return m_inner->lastError(); }
    QString lastErrorGroup() const override { return m_inner->lastErrorGroup(); }
    bool isLost() const override { return m_inner->isLost(); }
    bool lastOpenBusy() const override { return m_inner->lastOpenBusy(); }
    qint64 lineOwner() const override { return m_inner->lineOwner(); }
    void holdLine(bool hold) override { m_inner->holdLine(hold); }

    SerialPort &inner() { return *m_inner; }

private:
    static void notify(const std::function<void()> &callback);

    std::unique_ptr<SerialPort> m_inner;
};

} // namespace station_app
