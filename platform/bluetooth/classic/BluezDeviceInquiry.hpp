#pragma once

// One timed device search on BlueZ, on a bus connection of its own: BlueZ
// counts discovery sessions (and keeps one discovery filter) per connection,
// so a search here neither replaces the LE scanner's filter nor stops its
// discovery, and the scanner cannot stop ours.
//
// GUARANTEES (beyond DeviceInquiry's)
// - start() connects, sets the filter (Transport "bredr", "le" or "auto" for
//   search types 1, 2, 3) and calls StartDiscovery, waiting for the replies
//   (bounded by callTimeout each); BlueZ's NotReady, InProgress and other
//   errors are thrown as InquiryStartError's codes.
// - The length runs on the injectable clock; at its end StopDiscovery is
//   sent and the inquiry completes with (success, false). stop() completes with
//   (aborted, true). StopDiscovery is sent only for a discovery this inquiry
//   started.
// - Found: a device BlueZ adds while the search runs, and every RSSI a
//   device reports meanwhile, on the searched adapter.
// - The adapter switched off or removed, or BlueZ gone, completes the search
//   with (notReady, false).
//
//   BluezDeviceInquiry inquiry({});

#include "platform/bluetooth/BluezCallError.hpp"
#include "platform/bluetooth/classic/DeviceInquiry.hpp"

#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::bluetooth {
class BluezObjectManager;
}

namespace platform::bluetooth::classic {

struct BluezDeviceInquirySettings {
    // Makes the search's own BlueZ client; throws BluetoothError without a
    // bus. Default: BluezObjectManager::connect().
    std::function<std::shared_ptr<BluezObjectManager>()> connect{};
    platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
    std::chrono::milliseconds callTimeout = std::chrono::seconds(10);
};

class BluezDeviceInquiry final : public DeviceInquiry {
public:
    explicit BluezDeviceInquiry(BluezDeviceInquirySettings settings = {});
    // Stops a running search (no completion is sent then).
    ~BluezDeviceInquiry() override;

    void setDelegate(std::weak_ptr<DeviceInquiryDelegate> delegate) override;
    void setInquiryLength(std::uint32_t seconds) override;
    void setSearchType(std::uint32_t searchType) override;
    void start() override;
    void stop() override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Why the search did not start, from the error of a failed discovery call.
InquiryStartError::Code inquiryStartCodeFor(const BluezCallError& error);

} // namespace platform::bluetooth::classic
