#include "station_app/notifying_port.h"

#include <QtDebug>
#include <exception>

#include "station_app/names.h"

namespace station_app {

NotifyingPort::NotifyingPort(std::unique_ptr<SerialPort> inner) : m_inner(std::move(inner))
{
    Q_ASSERT(m_inner);
}

void NotifyingPort::notify(const std::function<void()> &callback)
{
    if (!callback)
        return;
    // A status display must never break a transfer.
    try {
        callback();
    } catch (const std::exception &e) {
        qWarning() << "Serial port event:" << e.what();
    }
}

bool NotifyingPort::open()
{
    const bool opened = m_inner->open();
    if (opened)
        notify(onOpen);
    return opened;
}

void NotifyingPort::close()
{
    const bool wasOpen = m_inner->isOpen();
    m_inner->close();
    if (wasOpen)
        notify(onClose);
}

int NotifyingPort::write(const std::uint8_t *data, int count)
{
    const int written = m_inner->write(data, count);
    if (written < 0)
        notify(onError);
    return written;
}

int NotifyingPort::read(std::uint8_t *data, int count)
{
    const int got = m_inner->read(data, count);
    if (got < 0)
        notify(onError);
    return got;
}

} // namespace station_app
