#pragma once

// The addresses behind reported peripheral identifiers, capped: past the
// capacity the peripheral remembered longest ago goes first. Thread-safe.

#include "platform/bluetooth/le/Central.hpp"

#include "WexBase/UnfairLock.hpp"

#include <deque>
#include <map>

namespace platform::bluetooth::le {

class PeripheralTable {
public:
    explicit PeripheralTable(std::size_t capacity = 1024) : capacity_(capacity) {}

    void remember(const WexBase::UUID& peripheral, const PeripheralAddress& address) {
        WexBase::UnfairLockGuard lock(lock_);
        if (!entries_.insert_or_assign(peripheral, address).second) return;
        order_.push_back(peripheral);
        while (entries_.size() > capacity_ && !order_.empty()) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
    }

    void forget(const WexBase::UUID& peripheral) {
        WexBase::UnfairLockGuard lock(lock_);
        if (entries_.erase(peripheral) == 0) return;
        std::erase(order_, peripheral);
    }

    std::optional<PeripheralAddress> find(const WexBase::UUID& peripheral) const {
        WexBase::UnfairLockGuard lock(lock_);
        const auto found = entries_.find(peripheral);
        if (found == entries_.end()) return std::nullopt;
        return found->second;
    }

    std::size_t size() const {
        WexBase::UnfairLockGuard lock(lock_);
        return entries_.size();
    }

private:
    mutable WexBase::UnfairLock lock_;
    const std::size_t capacity_;
    std::map<WexBase::UUID, PeripheralAddress> entries_ WEX_GUARDED_BY(lock_);
    std::deque<WexBase::UUID> order_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::bluetooth::le
