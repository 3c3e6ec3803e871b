#include "mobile-device-client/Pairing/RefreshCoalescer.hpp"

namespace WexIMDClient {

void RefreshCoalescer::run(const std::string& key, const std::function<void()>& body) {
    WexBase::UnfairUniqueLock lock(lock_);
    Slot& slot = slots_[key];
    const std::uint64_t call = ++slot.requested;
    if (slot.running) {
        while (slot.completed < call) finished_.wait(lock);
        if (slot.lastError) std::rethrow_exception(slot.lastError);
        return;
    }
    slot.running = true;
    std::exception_ptr ownError;
    bool first = true;
    // Runs again as long as calls arrived during the last run.
    while (true) {
        const std::uint64_t covering = slot.requested;
        lock.unlock();
        std::exception_ptr error;
        try {
            body();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        slot.completed = covering;
        slot.lastError = error;
        if (first) ownError = error;
        first = false;
        finished_.notify_all();
        if (slot.requested == slot.completed) break;
    }
    slot.running = false;
    lock.unlock();
    if (ownError) std::rethrow_exception(ownError);
}

std::uint64_t RefreshCoalescer::callCountForTesting(const std::string& key) {
    const WexBase::UnfairLockGuard lock(lock_);
    return slots_[key].requested;
}

} // namespace WexIMDClient
