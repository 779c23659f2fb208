// A pseudo-terminal for the simulated meters: the simulator reads and writes the master side,
// the station opens the slave path like a serial port. A slave descriptor stays open for the
// pair's whole life, so the station may close and reopen its port without the master seeing a
// hang-up, and the raw line settings survive between the station's opens.
#pragma once

#include <QString>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Creates the pair; the master is non-blocking and the line starts raw (no echo, no line
    // editing, no CR/LF translation) so that no byte is changed or echoed back.
    bool open(QString *error = nullptr);
    void close();
    bool isOpen() const { return m_master >= 0; }

    int masterFd() const { return m_master; }
    QString slavePath() const { return m_slavePath; }
    // The speed the station set on its side of the line, in bit/s; 0 when it is none of the
    // usual speeds.
    int lineSpeed() const;

private:
    int m_master = -1;
    int m_heldSlave = -1;
    QString m_slavePath;
};

} // namespace meter_simulator
