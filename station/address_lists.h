// Address-list texts of the settings file: "1,3,5-9" names devices of a net (key
// MBusDevices) or nets of the station (key Nets). Used by the configuration loader and
// the configuration dialogs.
#pragma once
#include <QString>
#include <vector>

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

// Ascending, without repeats; each run of two or more consecutive numbers as "first-last"
// (1,2,3,7,501 gives "1-3,7,501").
QString FormatAddressList(std::vector<int> addresses);
