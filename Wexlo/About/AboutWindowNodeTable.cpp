#include "Wexlo/About/AboutWindowNodeTable.hpp"

namespace Wexlo {

AboutWindowNodeTable::Upserted AboutWindowNodeTable::upsert(const WexBase::UUID& peripheral, std::int64_t rssi,
                                                            TimePoint deadline) {
    Upserted result;
    auto [entry, isNew] = tracked_.try_emplace(peripheral);
    auto& tracked = entry->second;
    if (isNew) tracked.nodeID = WexBase::UUID().uuidString();
    if (const auto node = nodesByID_.find(tracked.nodeID); node != nodesByID_.end()) {
        node->second.rssi = rssi;
        result.updated = node->second;
    } else if (nodesByID_.size() < kMaximumNodes) {
        // Indexes are not renumbered when nodes go: the new one may share an
        // index with a living node, and is then drawn beside it.
        AboutWindowNode node{.index = static_cast<std::int64_t>(nodesByID_.size()), .id = tracked.nodeID, .rssi = rssi};
        result.added = node;
        nodesByID_.emplace(tracked.nodeID, std::move(node));
    }
    // An advertiser without a node gets a deadline too, so that it is forgotten.
    if (tracked.deadline) {
        // The entry moves to its new place without a new allocation.
        auto entryNode = deadlines_.extract(*tracked.deadline);
        entryNode.key() = deadline;
        tracked.deadline = deadlines_.insert(std::move(entryNode));
    } else {
        tracked.deadline = deadlines_.emplace(deadline, peripheral);
    }
    return result;
}

std::vector<AboutWindowNode> AboutWindowNodeTable::expire(TimePoint now) {
    std::vector<AboutWindowNode> removed;
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        const auto tracked = tracked_.find(deadlines_.begin()->second);
        deadlines_.erase(deadlines_.begin());
        if (tracked == tracked_.end()) continue;
        if (const auto node = nodesByID_.find(tracked->second.nodeID); node != nodesByID_.end()) {
            removed.push_back(std::move(node->second));
            nodesByID_.erase(node);
        }
        tracked_.erase(tracked);
    }
    return removed;
}

void AboutWindowNodeTable::dropDeadlines() {
    deadlines_.clear();
    for (auto entry = tracked_.begin(); entry != tracked_.end();) {
        entry->second.deadline.reset();
        entry = nodesByID_.contains(entry->second.nodeID) ? std::next(entry) : tracked_.erase(entry);
    }
}

std::optional<AboutWindowNodeTable::TimePoint> AboutWindowNodeTable::earliestDeadline() const {
    if (deadlines_.empty()) return std::nullopt;
    return deadlines_.begin()->first;
}

} // namespace Wexlo
