// The loggers Host Swap's records, store and key operations start with.

#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

TEST(HostSwapLoggers, SubsystemsAndCategories) {
    // Guards the set, as the sink runs on whichever thread logs an entry.
    std::mutex mutex;
    std::set<std::pair<std::string, std::string>> seen;
    // The sink refers to the local mutex and set, so it has to be removed before they go out of
    // scope.
    platform::log::setSinkForTesting([&](const platform::log::Entry& entry) {
        const std::lock_guard lock(mutex);
        seen.emplace(std::string(entry.subsystem), std::string(entry.category));
    });
    WexTesting::TemporaryFolder folder;
    const auto suite = platform::defaults::Defaults::open("group", folder.path());
    const struct {
        std::function<void()> action;
        std::string subsystem;
        const char* category;
    } rows[] = {
        {[&] { WexCore::HostSwapDestinationStore store(*suite); }, WexBase::BuildIdentity::identifier("Wexlo.HostSwap"),
         "HostSwapDestinationStore"},
        {[] {
             HostSwapTestSupport::InMemoryHostSwapKeys keys;
             keys.addPairedKey("MAC-B", WexCore::makeHostSwapKeyText());
         },
         WexBase::BuildIdentity::identifier("WexCore"), "SyncedPreferences+Crypto"},
    };
    for (const auto& row : rows) {
        // The action runs before the lock is taken. The sink locks the same mutex, which is not
        // recursive, so logging from this thread under the lock would deadlock.
        row.action();
        const std::lock_guard lock(mutex);
        // Looks for one matching pair, so further entries from the same action do no harm.
        EXPECT_TRUE(seen.contains({row.subsystem, row.category})) << row.subsystem << " " << row.category;
    }
    platform::log::setSinkForTesting(nullptr);
}
