#pragma once

// Merges refreshes that overlap: while a refresh of a key runs, callers of
// the same key wait for one run that starts after their call (one follow-up
// run serves every caller that arrived during the run) instead of starting
// their own. Callers block; never call from a thread the refresh waits for.
//
//   coalescer.run("full", [&] { fullRefresh(); });   // throws the covering run's error

#include "WexBase/UnfairLock.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>

namespace WexIMDClient {

class RefreshCoalescer {
public:
    // Runs body for key, or waits for a run that covers this call. Throws the
    // error of the run that covered it.
    void run(const std::string& key, const std::function<void()>& body);
    // How many calls of key have been made so far.
    std::uint64_t callCountForTesting(const std::string& key);

private:
    struct Slot {
        bool running = false;
        std::uint64_t requested = 0; // calls so far
        std::uint64_t completed = 0; // calls covered by finished runs
        std::exception_ptr lastError;
    };
    WexBase::UnfairLock lock_;
    std::condition_variable_any finished_;
    std::map<std::string, Slot> slots_ WEX_GUARDED_BY(lock_); // nodes stay put
};

} // namespace WexIMDClient
