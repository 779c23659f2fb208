// The primary-address search of the device dialog ("Search devices with primary
// address"): a range of addresses becomes the net's device list, and every address of it
// is tried with SND_NKE and REQ_UD2; meters that answer are enabled with their identity.
#pragma once
#include "station/config/device_search.h"

class PrimarySearch : public DeviceSearch {
public:
    using DeviceSearch::DeviceSearch;

    // actionSearchDevicesExecute: asks for the range (input box), then searches it. False
    // when nothing was searched (cancelled, wrong range, port not opened).
    bool Execute();
    // The search over a range text already given.
    bool Run(const QString &rangeText);

    int found() const { return m_found; }

private:
    void searchDevice(bool &yesToAll);

    int m_found = 0;
};
