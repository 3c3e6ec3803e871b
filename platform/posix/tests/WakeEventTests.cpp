// Waiting on a descriptor or a wake event, and the helpers for descriptors
// the caller does not own.

#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"
#include "platform/posix/WakeEvent.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

using namespace platform::posix;

namespace {

template <typename Fn> int failureCode(Fn&& fn) {
    try {
        fn();
    } catch (const PosixError& error) {
        return error.code();
    }
    return 0;
}

} // namespace

TEST(WakeEvent, WaitEndsOnDataHangUpOrWakeAndAWakeComesFirst) {
    const WakeEvent wake;
    auto pipe = FileDescriptor::pipe();

    writeAllTo(pipe.writeEnd.get(), std::string_view("x"));
    auto result = waitForDescriptor(pipe.readEnd.get(), POLLIN, wake);
    EXPECT_FALSE(result.woken);
    EXPECT_TRUE(result.revents & POLLIN);

    // Data waiting and a wake: the wake is what the waiter sees.
    wake.signal();
    result = waitForDescriptor(pipe.readEnd.get(), POLLIN, wake);
    EXPECT_TRUE(result.woken);
    // Signalled once, it stays so for a waiter that comes late.
    EXPECT_TRUE(waitForDescriptor(pipe.readEnd.get(), POLLIN, wake).woken);

    // A hang-up counts with no events asked.
    const WakeEvent quiet;
    pipe.writeEnd.reset();
    result = waitForDescriptor(pipe.readEnd.get(), 0, quiet);
    EXPECT_FALSE(result.woken);
    EXPECT_TRUE(result.revents & POLLHUP);
}

TEST(WakeEvent, AnotherThreadWakesAWaiter) {
    const WakeEvent wake;
    auto pipe = FileDescriptor::pipe();
    DescriptorWait seen;
    std::thread waiter([&] { seen = waitForDescriptor(pipe.readEnd.get(), POLLIN, wake); });
    wake.signal();
    waiter.join();
    EXPECT_TRUE(seen.woken);
    EXPECT_EQ(seen.revents & POLLIN, 0);
}

TEST(WakeEvent, NoDescriptorToSpareIsAnError) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 3; // standard streams only
    // The undefined-behaviour checker verifies each dynamic type once (the
    // error, its system category), with a pipe of its own that the tight
    // limit would refuse: it sees them here first.
    (void)failureCode([] { throw PosixError("warm-up", EMFILE); });
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int code = failureCode([] { WakeEvent wake; });
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(code, EMFILE);
}

TEST(FileDescriptor, BorrowedDescriptorHelpersReadWriteAndReportFailures) {
    auto pipe = FileDescriptor::pipe();
    writeAllTo(pipe.writeEnd.get(), std::string_view("hello"));
    char buffer[16];
    EXPECT_EQ(readSomeFrom(pipe.readEnd.get(), buffer), 5u);
    EXPECT_EQ(std::string_view(buffer, 5), "hello");

    EXPECT_EQ(failureCode([&] { readSomeFrom(pipe.writeEnd.get(), buffer); }), EBADF);
    EXPECT_EQ(failureCode([&] { writeAllTo(pipe.readEnd.get(), std::string_view("x")); }), EBADF);
    // A non-blocking descriptor with nothing to read says so rather than waiting.
    ASSERT_EQ(::fcntl(pipe.readEnd.get(), F_SETFL, O_NONBLOCK), 0);
    EXPECT_EQ(failureCode([&] { readSomeFrom(pipe.readEnd.get(), buffer); }), EAGAIN);
    pipe.writeEnd.reset();
    EXPECT_EQ(readSomeFrom(pipe.readEnd.get(), buffer), 0u);
}
