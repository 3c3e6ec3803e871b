#pragma once

// "imd_events": prints one "type,connection,UDID" line for each connection
// event of the device layer, until its owner stops it. The program's runtime
// owns it: start() subscribes, and a watch of standard output tells the owner
// (readerGone) when nobody reads the events any more; the owner's stop() ends
// both before the process returns from main.
//
// GUARANTEES
// - Each line reaches standard output whole, with one write.
// - readerGone runs at most once, on the watch's thread, when standard
//   output hangs up or fails.
// - After stop() returns no line is written and readerGone is not called;
//   stop() is idempotent and the destructor calls it.
//
//   IMDEventsServer events(exitRequest.requester());
//   if (const int failed = events.start(runtime); failed != 0) return failed;
//   exitRequest.wait();
//   events.stop();

#include "WexBase/Cancellable.hpp"
#include "platform/posix/WakeEvent.hpp"

#include <functional>
#include <optional>
#include <thread>

namespace WexIMD {

class IMDServerRuntime;

class IMDEventsServer {
public:
    explicit IMDEventsServer(std::function<void()> readerGone);
    ~IMDEventsServer();
    IMDEventsServer(const IMDEventsServer&) = delete;
    IMDEventsServer& operator=(const IMDEventsServer&) = delete;

    // Starts the runtime without a time-out, subscribes to the events and
    // starts the watch of standard output. 0, or the exit status of the
    // error reply written when the subscription failed.
    int start(IMDServerRuntime& runtime);
    void stop();

private:
    std::function<void()> readerGone_;
    WexBase::Cancellable subscription_;
    // Signalled by stop() to end the watch.
    std::optional<platform::posix::WakeEvent> wake_;
    std::thread watch_;
};

} // namespace WexIMD
