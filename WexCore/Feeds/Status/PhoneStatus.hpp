#pragma once

// Says the phones' line at start and whenever it changes: the preference,
// whether usbmuxd answers (asked again every few seconds: it starts when a
// phone is plugged in) and how many devices the mobile feed reports.
//
// GUARANTEES
// - start() says the first line on a thread of its own and follows changes
//   from then on; once only. With the preference off it says so and ends.
// - found() and lost() may be called from any thread, also after stop().
// - stop() (and the destructor) ends the thread and waits for it.

#include "WexBase/UnfairLock.hpp"

#include <condition_variable>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace WexCore {

class PhoneStatus {
public:
    explicit PhoneStatus(std::function<void(const std::string&)> say) : say_(std::move(say)) {}
    ~PhoneStatus() { stop(); }
    PhoneStatus(const PhoneStatus&) = delete;
    PhoneStatus& operator=(const PhoneStatus&) = delete;

    void start(bool enabled);
    void found(const std::string& id);
    void lost(const std::string& id);
    void stop();

private:
    void run();

    const std::function<void(const std::string&)> say_;
    WexBase::UnfairLock lock_;
    std::condition_variable_any changed_;
    bool enabled_ WEX_GUARDED_BY(lock_) = true;
    bool stopping_ WEX_GUARDED_BY(lock_) = false;
    std::set<std::string> attached_ WEX_GUARDED_BY(lock_);
    std::thread thread_;
};

} // namespace WexCore
