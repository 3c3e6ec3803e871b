/*
 * Keeps one power source entry per controller and rewrites its whole description at each publish.
 * The entry's handle is created lazily by publish() and given up by release(), and a publish after
 * that starts a new entry. One lock guards the handle, because publishes come from the reading
 * thread for raw reports and from the manager's queue for kernel readings.
 */
#include "classic-service/HID/PowerSourcePublisher.hpp"

#include "classic-service/HID/HIDLogging.hpp"

namespace ClassicPeerAgent {

// The logger's category is built from id before id_ takes the string over. Members initialize in
// declaration order, so logger_ must stay declared ahead of id_.
PowerSourcePublisher::PowerSourcePublisher(std::string id, std::int64_t vendorID, std::int64_t productID,
                                           platform::power::PublishedPowerSources& sources)
    : logger_(hidLogSubsystem(), "PowerSourcePublisher(" + id + ")"),
      id_(std::move(id)),
      vendorID_(vendorID),
      productID_(productID),
      sources_(sources) {}

// Uses nothing but its arguments. The two flags are stored as the integers 1 and 0, not as
// booleans, and the state text is taken as given, so the caller must keep it consistent with
// isCharging.
WexBase::Value::Dictionary PowerSourcePublisher::description(const std::string& id, std::int64_t vendorID,
                                                             std::int64_t productID, const std::string& name,
                                                             bool isPresent, bool isCharging, std::int64_t currentCapacity,
                                                             std::int64_t maxCapacity, const std::string& transportType,
                                                             const std::string& category,
                                                             const std::string& powerSourceState) {
    return WexBase::Value::Dictionary{
        {"Accessory Identifier", id},
        {"Name", name},
        {"Is Charging", std::int64_t{isCharging ? 1 : 0}},
        {"Vendor ID", vendorID},
        {"Product ID", productID},
        {"Current Capacity", currentCapacity},
        {"Max Capacity", maxCapacity},
        {"Transport Type", transportType},
        {"Type", "Accessory Source"},
        {"Accessory Category", category},
        {"Is Present", std::int64_t{isPresent ? 1 : 0}},
        {"Power Source State", powerSourceState},
    };
}

void PowerSourcePublisher::publish(const std::string& name, bool isPresent, bool isCharging, std::int64_t currentCapacity,
                                   std::int64_t maxCapacity, const std::string& transportType, const std::string& category,
                                   const std::string& powerSourceState) {
    logger_.debug("Publish (name = " + name + ", isCharging = " + std::to_string(isCharging) +
                  ", currentCapacity = " + std::to_string(currentCapacity) + ", maxCapacity = " + std::to_string(maxCapacity) +
                  ", transportType = " + transportType + ", category = " + category +
                  ", powerSourceState = " + powerSourceState + ")");
    // Held through setDetails() as well as creation, so a concurrent release() cannot withdraw the
    // handle between the two.
    WexBase::UnfairLockGuard guard(lock_);
    if (!currentID_) {
        currentID_ = sources_.create();
        logger_.debug("Power source ID created");
    }
    // On failure the handle is kept, and the next publish tries the same entry again.
    if (!sources_.setDetails(*currentID_, description(id_, vendorID_, productID_, name, isPresent, isCharging,
                                                      currentCapacity, maxCapacity, transportType, category,
                                                      powerSourceState))) {
        logger_.error("Error setting power source details: -1");
    }
}

void PowerSourcePublisher::release() {
    WexBase::UnfairLockGuard guard(lock_);
    // Nothing to do before the first publish or on a second call, so release() may be repeated.
    if (!currentID_) return;
    sources_.release(*currentID_);
    currentID_.reset();
}

std::optional<PowerSourcePublisher::Handle> PowerSourcePublisher::currentID() const {
    WexBase::UnfairLockGuard guard(lock_);
    return currentID_;
}

} // namespace ClassicPeerAgent
