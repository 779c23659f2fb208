// The bytes of one telegram as the decoder layers read them: a read outside the telegram
// gives 0, so a record that runs past its end never reads another answer or past a buffer.
#pragma once
#include <QByteArray>
#include <cstdint>

#include "mbus/names.h"

namespace mbus {

namespace MBusDecode {

class TelegramBytes {
public:
    // `bytes` holds at least `end` bytes; only those are ever read.
    TelegramBytes(const std::uint8_t *bytes, int end) : m_bytes(bytes), m_end(end > 0 ? end : 0) {}

    std::uint8_t at(int index) const { return index >= 0 && index < m_end ? m_bytes[index] : 0; }
    // `count` bytes from `index` on, each read like at().
    void copy(int index, int count, std::uint8_t *out) const
    {
        for (int i = 0; i < count; ++i)
            out[i] = at(index + i);
    }
    QByteArray text(int index, int count) const
    {
        QByteArray bytes;
        bytes.reserve(count > 0 ? count : 0);
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<char>(at(index + i)));
        return bytes;
    }
    int end() const { return m_end; }

private:
    const std::uint8_t *m_bytes;
    int m_end;
};

} // namespace MBusDecode

} // namespace mbus
