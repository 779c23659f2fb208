/*
 * Computes the device dialog's controls around a search: all off when `enable` is false, otherwise
 * set from the device count and the wildcard-search flag.
 */
#include "station/config/search_ui.h"

#include "station/config/names.h"

namespace station_config {

SearchControls SearchControlsFor(bool enable, int deviceCount, bool secondarySearchAllowed)
{
    SearchControls c;
    if (!enable)
        return c;
    constexpr int MaxNetDevices = 250;
    const bool any = deviceCount >= 1;
    // Example: 250 devices turns Add off and leaves the commands on devices on; 0 devices leaves
    // only Add, the searches and the fields.
    c.addDevice = deviceCount < MaxNetDevices;
    c.deleteDevice = any;
    c.setValues = any;
    c.enableDevice = any;
    c.disableDevice = any;
    c.moveDevice = any;
    c.searchDevices = true;
    c.searchKnownSecondaryAddress = true;
    c.searchDevicesWithSecondaryAddress = secondarySearchAllowed;
    c.fields = true;
    return c;
}

} // namespace station_config
