#pragma once

// How one thread wakes another that waits on a descriptor (a device, a pipe,
// standard output): the waiter waits for its descriptor or the wake event,
// whichever comes first; a stopping thread signals the event.
//
// GUARANTEES
// - The event's descriptor is close-on-exec; once signalled it stays
//   signalled, so a waiter that comes late still wakes.
// - waitForDescriptor() retries a wait a signal interrupted (EINTR); a wake
//   counts before the descriptor when both are ready.
//
// EXAMPLE
//   WakeEvent stop;
//   std::thread reader([&] {
//       while (!waitForDescriptor(device, POLLIN, stop).woken) readWhatIsThere();
//   });
//   stop.signal();
//   reader.join();

#include "platform/posix/FileDescriptor.hpp"

#include <poll.h> // the events a caller waits for: POLLIN, POLLOUT ...

namespace platform::posix {

class WakeEvent {
public:
    // Throws PosixError when the system has no descriptor to spare.
    WakeEvent();

    // Wakes every waiter, now and later. Never fails: the event counts up to
    // a limit no caller reaches.
    void signal() const noexcept;
    int descriptor() const { return event_.get(); }

private:
    FileDescriptor event_;
};

struct DescriptorWait {
    bool woken = false;  // the wake event was signalled
    short revents = 0;   // what the descriptor reported (POLLIN, POLLHUP ...)
};

// Waits, without a time limit, until fd reports one of events (hang-up and
// errors always count, also with no events asked) or wake is signalled.
// Throws PosixError when the wait itself fails.
DescriptorWait waitForDescriptor(int fd, short events, const WakeEvent& wake);

} // namespace platform::posix
