#pragma once

// Where pairing sessions of the classic service get their pairings and
// searches: BlueZ in the process, a scripted backend in tests.
//
//   auto pairing = backend->pairWithDevice(path);   // none when no device has the path
//   auto inquiry = backend->makeInquiry();

#include "platform/bluetooth/classic/DeviceInquiry.hpp"
#include "platform/bluetooth/classic/DevicePairing.hpp"

#include <memory>
#include <string>

namespace platform::bluetooth::classic {

class ClassicPairingBackend {
public:
    virtual ~ClassicPairingBackend() = default;
    virtual std::shared_ptr<DevicePairing> pairWithDevice(const std::string& devicePath) = 0;
    virtual std::shared_ptr<DeviceInquiry> makeInquiry() = 0;
};

} // namespace platform::bluetooth::classic
