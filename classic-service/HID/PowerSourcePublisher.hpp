#pragma once

// One controller's accessory power source: created at the first publish,
// described anew (all twelve keys) at each, released by release(). Publishes
// go to the process's published sources (platform/power), which the
// accessory power-source readers list.
//
//   PowerSourcePublisher publisher("aa:bb:cc:dd:ee:ff", 0x054C, 0x0CE6, sources);
//   publisher.publish("DualSense", true, false, 55, 100, "Bluetooth", "Game Controller", "Battery Power");

#include "platform/log/Logger.hpp"
#include "platform/power/PublishedPowerSources.hpp"

#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace ClassicPeerAgent {

class PowerSourcePublisher {
public:
    using Handle = platform::power::PublishedPowerSources::Handle;

    // Publishes into `sources`, which must outlive the publisher.
    PowerSourcePublisher(std::string id, std::int64_t vendorID, std::int64_t productID,
                         platform::power::PublishedPowerSources& sources);
    PowerSourcePublisher(const PowerSourcePublisher&) = delete;
    PowerSourcePublisher& operator=(const PowerSourcePublisher&) = delete;

    void publish(const std::string& name, bool isPresent, bool isCharging, std::int64_t currentCapacity,
                 std::int64_t maxCapacity, const std::string& transportType, const std::string& category,
                 const std::string& powerSourceState);
    // Withdraws the power source, when there is one.
    void release();

    std::optional<Handle> currentID() const;
    const std::string& id() const { return id_; }

    // The description one publish sets.
    static WexBase::Value::Dictionary description(const std::string& id, std::int64_t vendorID, std::int64_t productID,
                                                  const std::string& name, bool isPresent, bool isCharging,
                                                  std::int64_t currentCapacity, std::int64_t maxCapacity,
                                                  const std::string& transportType, const std::string& category,
                                                  const std::string& powerSourceState);

private:
    const platform::log::Logger logger_;
    const std::string id_;
    const std::int64_t vendorID_;
    const std::int64_t productID_;
    platform::power::PublishedPowerSources& sources_;
    mutable WexBase::UnfairLock lock_;
    std::optional<Handle> currentID_ WEX_GUARDED_BY(lock_);
};

} // namespace ClassicPeerAgent
