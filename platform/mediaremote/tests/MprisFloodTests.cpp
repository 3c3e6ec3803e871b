// The MPRIS backend beside a player that floods invalidations and answers no
// read: the other players stay visible and the flood's cost stays bounded.

#include "platform/mediaremote/tests/MprisTestSupport.hpp"

#include "testing/MprisPlayerFlood.hpp"

#include <fstream>
#include <thread>
#include <unistd.h>

namespace platform::mediaremote::testing {
namespace {

using namespace std::chrono_literals;

// This process's resident memory in bytes (/proc/self/statm, second field).
std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Measured in-process, where the sanitizers keep memory of their own: the
// growth counts, not the total.
constexpr std::int64_t kAllowedGrowth = 50 * 1024 * 1024;

TEST_F(MprisFixture, APlayerFloodingInvalidationsNeitherHidesAnotherPlayerNorGrowsMemory) {
    WexTesting::MprisPlayerFlood flood(WEXLO_TEST_PLAYER, "org.mpris.MediaPlayer2.flood");
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    const auto before = residentBytes();
    // Ten thousand signals a second, each invalidating three properties,
    // while every read of them waits unanswered.
    flood.invalidate({"Metadata", "PlaybackStatus", "Position"}, 10'000, 8s);
    std::this_thread::sleep_for(2s);

    startPlayer("org.mpris.MediaPlayer2.good", {"--identity", "Good", "--desktop-entry", "good"});
    const auto shown = [&] {
        const auto client = clientNamed("good");
        return client && client->displayName == std::optional<std::string>("Good") &&
               client->processIdentifier > 0 && state("good") == kMRPlaybackStateStopped;
    };
    EXPECT_TRUE(WexTesting::waitUntil(shown, 2s));

    std::this_thread::sleep_for(2s);
    const auto growth = residentBytes() - before;
    RecordProperty("resident_growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, kAllowedGrowth);
}

} // namespace
} // namespace platform::mediaremote::testing
