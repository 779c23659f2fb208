// The searches by secondary address of the device dialog: the wildcard walk over the
// 8-digit identification numbers ("Search devices with secondary address"), which appends
// every meter that answers alone under an internal address 501 to 999, and the search for
// one known secondary address ("Search known secondary address").
#pragma once
#include "station/config/device_search.h"

#include <array>
#include <cstdint>

#include "station/config/names.h"

namespace station_config {

// d[0] is the most significant digit; 0 to 9 a fixed digit, 15 a wildcard.
using SearchDigits = std::array<std::uint8_t, 8>;

// The pattern text of the digits: '0' to '9', "F" for a wildcard.
QString PatternText(const SearchDigits &digits);
// True when the identification text has, at every fixed digit of the pattern, that digit.
bool PatternMatches(const QString &identification, const QString &pattern);

class SecondarySearch : public DeviceSearch {
public:
    // A full address that still collides after this many probes is given up, so that two
    // meters with one identification number (or one whose answer is always garbled) cannot
    // hold the walk on one address for ever.
    static constexpr int MaxFullAddressCollisions = 3;

    using DeviceSearch::DeviceSearch;

    // actionSearchDevicesWithSecondaryAdressExecute: the whole walk. False when nothing was
    // searched (port not opened, device list unreadable) or an error broke it off.
    bool Run();

    // SelectByPattern: the selection frame for the pattern, then any one answer byte.
    bool SelectByPattern(const SearchDigits &digits);

    struct Statistics {
        int probes = 0;          // selection frames sent
        int collisions = 0;
        int appended = 0;        // new meters added to the list
        int listed = 0;          // meters found that were listed already
        int unresolved = 0;      // full addresses given up after repeated collisions
        int refused = 0;         // answers not taken (identification not valid or not matching)
    };
    const Statistics &statistics() const { return m_stats; }
    // The patterns probed, in order (for tests and the benchmark).
    const QStringList &probedPatterns() const { return m_patterns; }

private:
    void walk();
    // The REQ_UD2 tries of an answered probe; true when it counts as a collision.
    bool collides(const QString &pattern, int &tries);
    void logCollisionBuffer();
    // Takes the meter that answered alone; false when no internal address is left.
    bool takeMeter(const QString &pattern, bool &yesToAll);
    // Next pattern after the current one's subtree; false when the walk is complete.
    bool advance();

    SearchDigits m_digits{};
    int m_depth = 0;
    bool m_received = false;
    bool m_decodeFailed = false;
    bool m_extraBytes = false;
    bool m_parity = false;
    bool m_tooMany = false;
    Statistics m_stats;
    QStringList m_patterns;
};

class KnownSecondarySearch : public DeviceSearch {
public:
    using DeviceSearch::DeviceSearch;

    // actionSearchKnownSecondaryAddressExecute: asks for the address (input box).
    bool Execute();
    // The search for an address already given. True when the meter was added.
    bool Run(const QString &secondaryAddress);

private:
    // Without a given address the input box asks for it once the port is open.
    bool search(const QString *given);
    bool refuse(const QString &logText, const QString &shown);
    // "Secondary address 00000123 is used by Heat meter (DEV_502)".
    QString ListedText(const QString &secondary) const;
};

} // namespace station_config
