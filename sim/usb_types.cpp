/*
 * Gives each UsbStatus the name of its enumerator for messages and logs; a value outside the
 * enumerators gets "Unknown".
 */
#include "sim/usb_types.h"

namespace sim {

const char *UsbStatusName(UsbStatus status)
{
    switch (status) {
    case UsbStatus::Success:
        return "Success";
    case UsbStatus::Stall:
        return "Stall";
    case UsbStatus::Timeout:
        return "Timeout";
    case UsbStatus::NotResponding:
        return "NotResponding";
    case UsbStatus::Cancelled:
        return "Cancelled";
    case UsbStatus::NoDevice:
        return "NoDevice";
    case UsbStatus::Overflow:
        return "Overflow";
    case UsbStatus::Invalid:
        return "Invalid";
    }
    return "Unknown";
}

} // namespace sim
