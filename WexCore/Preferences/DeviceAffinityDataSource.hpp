#pragma once

// Where the device affinity keeps its three maps. Each modify...() changes
// the newest stored map in place through the store's locked read-modify-write,
// so two processes changing one map at once keep both changes; the readers
// return the value this process holds now.

#include "WexBase/Date.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace WexCore {

class DeviceAffinityDataSource {
public:
    // Device identifier to the date a Mac last registered it as seen ("lsd").
    using LastSeenDates = std::map<std::string, WexBase::Date>;
    // Device identifier to its registered connections ("cc3").
    using ConnectionCounts = std::map<std::string, std::int64_t>;
    // "<host id>-<colon address>" to the host-specific identifier ("hsi").
    using HostSpecificIDs = std::map<std::string, std::string>;

    virtual ~DeviceAffinityDataSource() = default;

    virtual LastSeenDates lastSeenDates() const = 0;
    virtual ConnectionCounts connectionCounts() const = 0;
    virtual HostSpecificIDs hostSpecificIDs() const = 0;

    virtual void modifyLastSeenDates(const std::function<void(LastSeenDates&)>& change) = 0;
    virtual void modifyConnectionCounts(const std::function<void(ConnectionCounts&)>& change) = 0;
    virtual void modifyHostSpecificIDs(const std::function<void(HostSpecificIDs&)>& change) = 0;
};

} // namespace WexCore
