// The listener out of descriptors, in a child process whose limit is used
// up: accept throws StreamAcceptExhausted and leaves the connection queued,
// and once descriptors are free it accepts that connection. And a burst of
// connects that nobody accepts yet all complete (the backlog holds them).

#include "platform/mdns/LocalNetworkSocket.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace platform::mdns;

namespace {

ServiceEndpoint loopback(std::uint16_t port) {
    return {"127.0.0.1", 0, port};
}

// Exits 0 when accepting out of descriptors threw StreamAcceptExhausted and
// accepting after freeing them took the waiting connection. Nothing virtual
// is called while the descriptors are used up: the sanitizer's own checks
// need one then.
[[noreturn]] void acceptOutOfDescriptorsThenAgain() {
    auto listener = StreamListener::listenDualStack();
    const auto client = StreamSocket::connect(loopback(listener.port()), {});
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    bool exhausted = false;
    bool acceptedWhileExhausted = false;
    try {
        acceptedWhileExhausted = listener.accept().has_value();
    } catch (const StreamAcceptExhausted&) {
        exhausted = true;
    } catch (...) {
    }
    for (const int fd : filler) ::close(fd);
    const auto waiting = listener.accept();
    std::exit(exhausted && !acceptedWhileExhausted && waiting && !waiting->peerAddress().empty() ? 0 : 1);
}

} // namespace

TEST(StreamListener, OutOfDescriptorsAcceptThrowsExhaustedAndAcceptsTheWaitingConnectionLater) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(acceptOutOfDescriptorsThenAgain(), ::testing::ExitedWithCode(0), "");
}

TEST(StreamListener, TheBacklogTakesABurstOfConnectsBeforeAnyIsAccepted) {
    auto listener = StreamListener::listenDualStack();
    std::vector<StreamSocket> burst;
    for (int i = 0; i < 200; ++i) burst.push_back(StreamSocket::connect(loopback(listener.port()), {}));
    // Each is queued for accept (a refused or dropped one would not count here).
    for (int i = 0; i < 200; ++i) {
        const auto accepted = listener.accept();
        ASSERT_TRUE(accepted) << i;
    }
    listener.shutdown();
}
