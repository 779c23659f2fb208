// The primary-address search of the device dialog ("Search devices with primary
// address"): a range of addresses becomes the net's device list, and every address of it
// is tried with SND_NKE and REQ_UD2; meters that answer are enabled with their identity.
#pragma once
#include "station/config/device_search.h"

#include "station/config/names.h"

namespace station_config {

class PrimarySearch : public DeviceSearch {
public:
    using DeviceSearch::DeviceSearch;

    // actionSearchDevicesExecute: asks for the range (input box), then searches it. False
    // when nothing was searched (cancelled, wrong range, port not opened).
    bool Execute();
    // The search over a range text already given.
    bool Run(const QString &rangeText);

    int found() const { return m_found; }
    // The devices that were enabled in the net's list before the search and were switched
    // off because they did not answer, in list order.
    const std::vector<int> &switchedOff() const { return m_switchedOff; }

private:
    void searchDevice(bool &yesToAll);
    // The addresses of the net's list that are enabled now.
    std::vector<int> enabledAddresses() const;

    int m_found = 0;
    std::vector<int> m_switchedOff;
};

// "2 configured meters did not answer and were switched off: 002, 017" (empty for none).
QString SwitchedOffText(const std::vector<int> &addresses, bool translated);

} // namespace station_config
