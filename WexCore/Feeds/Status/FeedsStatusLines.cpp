/*
 * Builds the status texts for Bluetooth, phones and accessories from facts the caller has
 * gathered. The functions keep no state: each tests its facts in order of precedence and returns
 * at the first match. In the two switches the unknown state breaks out to the waiting text at the
 * end.
 */
#include "WexCore/Feeds/Status/FeedsStatusLines.hpp"

namespace WexCore::FeedsStatus {

namespace le = platform::bluetooth::le;
using platform::bluetooth::ServiceStatus;

namespace {

// Why no scan runs: an adapter may well be there (powered off or blocked).
std::string noScan(const std::string& why) { return "Bluetooth: " + why + "; no headsets will appear"; }

} // namespace

std::string bluetoothStatusLine(const BluetoothFacts& facts) {
    // Without a bus the remaining facts are ignored, whatever they hold.
    if (!facts.systemBus) return noScan("no system bus");
    switch (facts.state) {
    case le::CentralState::poweredOn: return "Bluetooth: scanning for headsets";
    case le::CentralState::poweredOff:
        return noScan(facts.blocked ? "blocked by rfkill" : "the adapter is powered off");
    case le::CentralState::unauthorized: return noScan("the system bus refused access to BlueZ");
    // BlueZ's own status narrows the reason down. The adapter count matters only while BlueZ is
    // present: 0 gives "has no adapter", while 1 falls through to "no usable adapter", as does an
    // unknown status.
    case le::CentralState::unsupported:
        if (facts.bluez == ServiceStatus::absent) return noScan("BlueZ (bluetoothd) is not running");
        if (facts.bluez == ServiceStatus::accessDenied) return noScan("the system bus refused access to BlueZ");
        if (facts.bluez == ServiceStatus::present && facts.adapters == 0) return noScan("BlueZ has no adapter");
        return noScan("BlueZ offers no usable adapter");
    case le::CentralState::resetting: return "Bluetooth: BlueZ is restarting; not scanning";
    case le::CentralState::unknown: break;
    }
    return "Bluetooth: waiting for BlueZ; not scanning yet";
}

std::string phonesStatusLine(const PhoneFacts& facts) {
    if (!facts.enabled)
        return "phones: turned off in the preferences (isStatusFromMobileDevicesEnabled); no phones will appear";
    // Attached devices outrank the usbmuxd check: a count of 1 gives "1 device attached" and 2
    // gives "2 devices attached", even when usbmuxdAnswers is false.
    if (facts.attached > 0)
        return "phones: " + std::to_string(facts.attached) + (facts.attached == 1 ? " device" : " devices") + " attached";
    if (!facts.usbmuxdAnswers)
        return "phones: usbmuxd is silent (it starts when a phone is plugged in over USB); no phones until then";
    return "phones: usbmuxd answers; no phone attached";
}

// AccessoryStatus::update() compares these texts to detect a change, so two states sharing one
// text would not be announced separately.
std::string accessoriesStatusLine(const AccessoryFacts& facts) {
    if (!facts.systemBus) return "accessories: no system bus; no accessories will appear";
    switch (facts.bluez) {
    case ServiceStatus::present: return "accessories: from the classic service (ClassicPeerAgent), which reads BlueZ";
    case ServiceStatus::absent: return "accessories: BlueZ (bluetoothd) is not running; none until it starts";
    case ServiceStatus::accessDenied:
        return "accessories: the system bus refused access to BlueZ; no accessories will appear";
    case ServiceStatus::unknown: break;
    }
    return "accessories: waiting for BlueZ";
}

} // namespace WexCore::FeedsStatus
