#pragma once

// The addresses behind reported peripheral identifiers, capped: past the
// capacity the peripheral remembered longest ago goes first. Thread-safe.

#include "platform/bluetooth/le/Central.hpp"

#include <deque>
#include <map>
#include <mutex>

namespace platform::bluetooth::le {

class PeripheralTable {
public:
    explicit PeripheralTable(std::size_t capacity = 1024) : capacity_(capacity) {}

    void remember(const WexBase::UUID& peripheral, const PeripheralAddress& address) {
        std::lock_guard lock(mutex_);
        if (!entries_.insert_or_assign(peripheral, address).second) return;
        order_.push_back(peripheral);
        while (entries_.size() > capacity_ && !order_.empty()) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
    }

    void forget(const WexBase::UUID& peripheral) {
        std::lock_guard lock(mutex_);
        if (entries_.erase(peripheral) == 0) return;
        std::erase(order_, peripheral);
    }

    std::optional<PeripheralAddress> find(const WexBase::UUID& peripheral) const {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(peripheral);
        if (found == entries_.end()) return std::nullopt;
        return found->second;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    mutable std::mutex mutex_;
    const std::size_t capacity_;
    std::map<WexBase::UUID, PeripheralAddress> entries_;
    std::deque<WexBase::UUID> order_;
};

} // namespace platform::bluetooth::le
