// Address-list texts of the settings file: "1,3,5-9" names devices of a net (key
// MBusDevices) or nets of the station (key Nets). Used by the configuration loader and
// the configuration dialogs.
#pragma once
#include <QString>
#include <vector>

#include "station/names.h"

namespace station {

// True for a primary address (1 to 250) and for the internal address of a meter reached
// by its secondary address (501 to 999).
bool IsValidListAddress(int address);

// A device list may name at most this many addresses (the size of the device table).
constexpr int MaxListAddresses = 1000;

// Device list: every number must be a valid list address; "a-b" adds the numbers
// between a and b; "]", an empty or non-numeric token and more than MaxListAddresses
// addresses fail the list. On failure `addresses` holds what was read before it.
bool ParseDeviceAddressList(const QString &text, std::vector<int> &addresses);

// Net list: reads net numbers (0 to 999) until a token that is not a number, a number
// above 999, a "]" or the maxNets-th net; what was read before the stop is the result.
// A run from 0 is not expanded ("0-3" gives 0 and 3).
std::vector<int> ParseNetNumberList(const QString &text, int maxNets);

// The same scan with a verdict: false when the list stopped early (a token that is not a
// number, a number above 999, a "]", or more than maxNets nets), so an editor never writes
// back a list it has read only in part.
bool ParseNetNumberList(const QString &text, int maxNets, std::vector<int> &nets);

// A net of the configuration dialogs holds at most this many devices.
constexpr int MaxNetDevices = 250;

// Device lists as the configuration dialogs read them: like ParseDeviceAddressList, but at
// most MaxNetDevices addresses (the 251st fails the list, stored), and with `primaryOnly`
// only 1 to 250. On failure `addresses` holds what was read before it.
bool ParseEditorDeviceList(const QString &text, std::vector<int> &addresses, bool primaryOnly = false);

// Ascending, without repeats; each run of two or more consecutive numbers as "first-last"
// (1,2,3,7,501 gives "1-3,7,501"). Numbers that are no list address are left out: one of
// them would make the whole list fail the next time it is read.
QString FormatAddressList(std::vector<int> addresses);

} // namespace station
