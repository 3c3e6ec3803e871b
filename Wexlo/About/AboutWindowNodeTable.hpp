#pragma once

// The node provider's tables: each peripheral heard (with the random id of
// its node) and its expiry deadline, and the nodes announced. Not
// thread-safe: BLEAboutWindowNodeProvider holds it under its lock, each
// call one critical section.
//
// GUARANTEES
// - upsert() updates a known node, or adds one with index = the number of
//   nodes held while fewer than kMaximumNodes are; either way the
//   peripheral's deadline moves to the one given (the 51st advertiser has a
//   deadline but no node).
// - expire(now) removes every peripheral whose deadline has passed, with its
//   node; heard again, it gets a new node and a new id.
// - dropDeadlines() forgets every deadline and the peripherals without a
//   node; those with one keep it and its id.

#include "Wexlo/About/AboutWindowNode.hpp"

#include "platform/dispatch/Clock.hpp"

#include "WexBase/UUID.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Wexlo {

class AboutWindowNodeTable {
public:
    using TimePoint = platform::dispatch::Clock::TimePoint;
    static constexpr std::size_t kMaximumNodes = 50;

    struct Upserted {
        // The node announced for the first time, or updated (its new RSSI).
        std::optional<AboutWindowNode> added, updated;
    };
    Upserted upsert(const WexBase::UUID& peripheral, std::int64_t rssi, TimePoint deadline);

    // The nodes removed, in deadline order.
    std::vector<AboutWindowNode> expire(TimePoint now);
    void dropDeadlines();

    std::optional<TimePoint> earliestDeadline() const;
    std::size_t nodeCount() const { return nodesByID_.size(); }
    std::size_t pendingExpiryCount() const { return deadlines_.size(); }

private:
    using Deadlines = std::multimap<TimePoint, WexBase::UUID>;

    // A peripheral heard since its last expiry (or kept by its node across dropDeadlines()).
    struct Tracked {
        std::string nodeID;
        std::optional<Deadlines::iterator> deadline;
    };

    std::unordered_map<WexBase::UUID, Tracked> tracked_;
    std::unordered_map<std::string, AboutWindowNode> nodesByID_;
    Deadlines deadlines_;
};

} // namespace Wexlo
