#pragma once

// The accessory power sources this process publishes itself (game
// controllers read from their HID reports), kept in memory: the stand-in
// for creating, describing and releasing a system power source.
// SystemAccessoryPowerSources lists them with the others, and leaves out the
// kernel's supplies of the HID devices claimed here, so that one controller
// gives one entry.
//
//   PublishedPowerSources sources;               // one per process, made by its runtime
//   const auto handle = sources.create();
//   sources.setDetails(handle, description);
//   sources.release(handle);

#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace platform::power {

class PublishedPowerSources {
public:
    using Handle = std::uint64_t; // never 0

    Handle create();
    // False when the handle was released (or never made).
    bool setDetails(Handle handle, WexBase::Value::Dictionary details);
    void release(Handle handle);
    bool contains(Handle handle) const;
    // How many times the source's details were set (0 for none).
    std::uint64_t updateCount(Handle handle) const;

    // The descriptions of the sources that have details, oldest first, each
    // with its handle as "Power Source ID".
    std::vector<WexBase::Value::Dictionary> descriptions() const;

    // A HID device (its sysfs folder) whose battery is published here; a
    // device claimed twice stays claimed until released twice.
    void claim(const std::filesystem::path& hidDevice);
    void unclaim(const std::filesystem::path& hidDevice);
    std::set<std::filesystem::path> claimedDevices() const;

private:
    struct Source {
        std::optional<WexBase::Value::Dictionary> details;
        std::uint64_t updates = 0;
    };

    mutable WexBase::UnfairLock lock_;
    Handle next_ WEX_GUARDED_BY(lock_) = 1;
    std::map<Handle, Source> sources_ WEX_GUARDED_BY(lock_);
    std::map<std::filesystem::path, int> claimed_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::power
