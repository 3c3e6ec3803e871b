/*
 * Makes the plain system calls on one hidraw descriptor, giving read results as an optional size
 * and failed writes or feature requests as exceptions.
 */
#include "platform/power/HIDRawDevice.hpp"

#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::power {

HIDRawDevice HIDRawDevice::open(const std::filesystem::path& node) {
    return HIDRawDevice(posix::FileDescriptor::open(node, O_RDWR | O_NONBLOCK));
}

std::optional<std::size_t> HIDRawDevice::read(std::span<std::uint8_t> buffer) const {
    while (true) {
        const auto size = ::read(fd(), buffer.data(), buffer.size());
        if (size > 0) return static_cast<std::size_t>(size);
        if (size == 0) return std::nullopt;
        if (errno == EINTR) continue;
        // An idle device gives 0, kept apart from the empty optional of a lost one, so a polling
        // loop can stop without dropping the device.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return std::nullopt;
    }
}

void HIDRawDevice::write(std::span<const std::uint8_t> report) const {
    while (true) {
        const auto size = ::write(fd(), report.data(), report.size());
        if (size >= 0) {
            // Each write is one report, so a remainder cannot follow in a second call: it would go
            // out as another report.
            if (static_cast<std::size_t>(size) != report.size()) throw posix::PosixError("hidraw write: short", EIO);
            return;
        }
        if (errno != EINTR) throw posix::PosixError("hidraw write", errno);
    }
}

void HIDRawDevice::getFeature(std::span<std::uint8_t> buffer) const {
    if (buffer.empty()) throw posix::PosixError("hidraw feature report: no buffer", EINVAL);
    // The request number carries the buffer's length, and the kernel reads the report id from the
    // first byte, so the caller sets that byte beforehand.
    if (::ioctl(fd(), HIDIOCGFEATURE(buffer.size()), buffer.data()) < 0) {
        throw posix::PosixError("hidraw feature report", errno);
    }
}

} // namespace platform::power
