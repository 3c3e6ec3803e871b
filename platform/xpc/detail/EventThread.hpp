#pragma once

// A thread that runs posted work one item at a time, in order, and delayed
// work when its time comes (steady clock). Used as the default delivery queue
// of servers and clients and as the thread of a loopback transport.
//
// stop() (also run by the destructor) ends the thread after the item that is
// running; work not yet run is dropped. Work may post more work, call stop()
// and even release the last reference to its own EventThread (the thread then
// finishes on its own).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::xpc::detail {

class EventThread {
public:
    explicit EventThread(const std::string& name);
    ~EventThread();

    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    void post(std::function<void()> work);
    // Runs work after delay unless cancelled first; returns its identifier.
    std::uint64_t postAfter(std::chrono::steady_clock::duration delay, std::function<void()> work);
    void cancel(std::uint64_t identifier);

    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    void stop();

private:
    struct State;

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace platform::xpc::detail
