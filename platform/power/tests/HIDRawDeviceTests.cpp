// A hidraw node's writes and feature reads: done, or a PosixError with the
// errno the controllers log.

#include "platform/power/HIDRawDevice.hpp"

#include "platform/posix/PosixError.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform::power {
namespace {

// None when `call` returned, else the errno of the PosixError it threw.
std::optional<int> errnoOf(const std::function<void()>& call) {
    // An exception of another type is not caught and fails the test, so a case passes through a
    // PosixError or a plain return alone.
    try {
        call();
        return std::nullopt;
    } catch (const posix::PosixError& error) {
        return error.code();
    }
}

TEST(HIDRawDevice, FailuresThrowTheSystemsErrno) {
    int pair[2];
    // SOCK_SEQPACKET keeps the bounds of a message, so the socket can play the node: one write
    // arrives as one report.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    const posix::FileDescriptor peer(pair[1]);
    const HIDRawDevice node{posix::FileDescriptor(pair[0])};
    const HIDRawDevice readOnly{posix::FileDescriptor::open("/dev/null", O_RDONLY)};
    std::vector<std::uint8_t> report{0x01, 0x80, 0x00};
    std::vector<std::uint8_t> none;

    // The calls capture by reference and run in the loop below, while the nodes and buffers still
    // exist. A failure is expected as the system's own errno.
    const struct {
        const char* name;
        std::function<void()> call;
        std::optional<int> error;
    } cases[] = {
        {"a report written", [&] { node.write(report); }, std::nullopt},
        {"a node opened for reading only", [&] { readOnly.write(report); }, EBADF},
        {"a feature read from what is no hidraw node", [&] { node.getFeature(report); }, ENOTTY},
        {"a feature read without a buffer", [&] { node.getFeature(none); }, EINVAL},
    };
    for (const auto& c : cases) EXPECT_EQ(errnoOf(c.call), c.error) << c.name;

    std::vector<std::uint8_t> received(8);
    // The buffer has room for 8 bytes, so a result of 3 shows that nothing was added to the
    // report. MSG_DONTWAIT makes a report that was not sent fail the test instead of hanging it.
    ASSERT_EQ(::recv(peer.get(), received.data(), received.size(), MSG_DONTWAIT), 3);
    // `report` was also handed to the feature read that failed, so this comparison needs it
    // unchanged as well.
    EXPECT_EQ(std::vector<std::uint8_t>(received.begin(), received.begin() + 3), report);
}

} // namespace
} // namespace platform::power
