#pragma once

// One hidraw device node, opened read-write and non-blocking: one read gives
// one input report (numbered reports start with their id), one write sends
// one output report, and feature reports are fetched with HIDIOCGFEATURE.
// Any descriptor that keeps report boundaries (a SOCK_SEQPACKET socket in
// tests) can stand in for the node; the feature call then fails.
//
//   auto device = HIDRawDevice::open("/dev/hidraw3");   // throws PosixError (EACCES ...)
//   std::array<std::uint8_t, 64> buffer;
//   while (const auto size = device.read(buffer); size && *size > 0) handle(buffer, *size);

#include "platform/posix/FileDescriptor.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace platform::power {

class HIDRawDevice {
public:
    explicit HIDRawDevice(posix::FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
    static HIDRawDevice open(const std::filesystem::path& node);

    int fd() const { return descriptor_.get(); }

    // One report into `buffer`: its size, 0 when none waits; none when the
    // device is gone (end of file, or any error but EAGAIN and EINTR).
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) const;
    // Sends one output report (its first byte the report id). Throws
    // posix::PosixError with the errno (EIO for a report sent in part).
    void write(std::span<const std::uint8_t> report) const;
    // Fills `buffer` (its first byte the report id) with the feature report.
    // Throws posix::PosixError with the errno (EINVAL for an empty buffer).
    void getFeature(std::span<std::uint8_t> buffer) const;

private:
    posix::FileDescriptor descriptor_;
};

} // namespace platform::power
