/*
 * Keeps the power sources published under handles, and a count of claims for each HID device path.
 * A source is created first and gets its details later; until then it exists but is not described.
 * Every method takes the same lock, and the lists are handed out as copies.
 */
#include "platform/power/PublishedPowerSources.hpp"

namespace platform::power {

PublishedPowerSources::Handle PublishedPowerSources::create() {
    WexBase::UnfairLockGuard guard(lock_);
    const auto handle = next_++;
    sources_.emplace(handle, Source{});
    return handle;
}

bool PublishedPowerSources::setDetails(Handle handle, WexBase::Value::Dictionary details) {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = sources_.find(handle);
    if (found == sources_.end()) return false;
    found->second.details = std::move(details);
    // Counts every call, even one that sets the same details again.
    ++found->second.updates;
    return true;
}

void PublishedPowerSources::release(Handle handle) {
    WexBase::UnfairLockGuard guard(lock_);
    sources_.erase(handle);
}

bool PublishedPowerSources::contains(Handle handle) const {
    WexBase::UnfairLockGuard guard(lock_);
    return sources_.contains(handle);
}

std::uint64_t PublishedPowerSources::updateCount(Handle handle) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = sources_.find(handle);
    // An unknown or released handle reads as 0 updates.
    return found == sources_.end() ? 0 : found->second.updates;
}

std::vector<WexBase::Value::Dictionary> PublishedPowerSources::descriptions() const {
    WexBase::UnfairLockGuard guard(lock_);
    std::vector<WexBase::Value::Dictionary> descriptions;
    for (const auto& [handle, source] : sources_) {
        if (!source.details) continue;
        // The id goes into a copy, so the stored details stay as the publisher set them.
        auto description = *source.details;
        // The id the system gives each source it lists.
        description.set("Power Source ID", static_cast<std::int64_t>(handle));
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

void PublishedPowerSources::claim(const std::filesystem::path& hidDevice) {
    WexBase::UnfairLockGuard guard(lock_);
    // A path not yet claimed starts at 0 and becomes 1.
    ++claimed_[hidDevice];
}

void PublishedPowerSources::unclaim(const std::filesystem::path& hidDevice) {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = claimed_.find(hidDevice);
    // Two claims need two unclaims: 2, 1, then erased at 0. An unclaim without a claim does
    // nothing.
    if (found != claimed_.end() && --found->second <= 0) claimed_.erase(found);
}

std::set<std::filesystem::path> PublishedPowerSources::claimedDevices() const {
    WexBase::UnfairLockGuard guard(lock_);
    std::set<std::filesystem::path> devices;
    // The counts need no check, since unclaim() removes an entry once its count reaches 0.
    for (const auto& [device, count] : claimed_) devices.insert(device);
    return devices;
}

} // namespace platform::power
