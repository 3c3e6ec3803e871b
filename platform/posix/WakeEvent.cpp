#include "platform/posix/WakeEvent.hpp"

#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::posix {

WakeEvent::WakeEvent() : event_(::eventfd(0, EFD_CLOEXEC)) {
    if (!event_) throw PosixError("Could not make a wake event", errno);
}

void WakeEvent::signal() const noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(event_.get(), &one, sizeof one);
}

DescriptorWait waitForDescriptor(int fd, short events, const WakeEvent& wake) {
    while (true) {
        pollfd descriptors[2] = {{wake.descriptor(), POLLIN, 0}, {fd, events, 0}};
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw PosixError("Could not wait for a descriptor", errno);
        }
        if (descriptors[0].revents != 0) return {.woken = true, .revents = descriptors[1].revents};
        if (descriptors[1].revents != 0) return {.woken = false, .revents = descriptors[1].revents};
    }
}

} // namespace platform::posix
