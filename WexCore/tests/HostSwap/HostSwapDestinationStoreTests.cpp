// The destination store over a real suite file: merging writers, data that
// does not decode, live wake states and single writes.

#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/tests/HostSwap/HostSwapTestSupport.hpp"

#include "platform/defaults/Defaults.hpp"
#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace WexCore;
using WexFoundation::DeviceKind;
using WexFoundation::Value;

namespace {

class HostSwapDestinationStoreTest : public ::testing::Test {
protected:
    // Each call opens another suite object on the same file, so reading through a new one shows
    // what reached the file and not what a store holds in memory.
    std::shared_ptr<platform::defaults::Defaults> openSuite() { return platform::defaults::Defaults::open("group", folder_.path()); }

    // The device name is a marker: the last test searches the log for it. The wake state defaults
    // to userWake, which differs from the unknown that gets stored.
    static HostSwapDestination destination(const std::string& id, HostSwapHostWakeState wake = HostSwapHostWakeState::userWake) {
        auto device = HostSwapTestSupport::sampleDevice(DeviceKind::mac, id);
        device.name = "Private Name";
        return {device, {wake, {"aa:bb:cc:dd:ee:ff"}}};
    }

    // Reads the key past the store, so tests can compare the stored list with the live one. A
    // missing key counts as an empty list, while data that doesn't decode throws and fails the
    // test.
    static std::vector<HostSwapDestination> stored(platform::defaults::Defaults& suite) {
        const auto data = suite.dataForKey(HostSwapDestinationStore::kDefaultsKey);
        if (!data) return {};
        return WexFoundation::Coding::fromPropertyList<std::vector<HostSwapDestination>>(*data);
    }

    // Keeps the order of the list, so comparing the IDs also checks positions.
    static std::vector<std::string> ids(const std::vector<HostSwapDestination>& list) {
        std::vector<std::string> result;
        for (const auto& d : list) result.push_back(d.id());
        return result;
    }

    // Counts the writes of the key made through the suite object.
    struct WriteCounter {
        int count = 0;
        WexBase::Cancellable token;
        // The observer captures this, so a counter must stay where it was built.
        explicit WriteCounter(platform::defaults::Defaults& suite)
            : token(suite.observe(HostSwapDestinationStore::kDefaultsKey, [this](const auto&, const auto&) { ++count; })) {}
    };

    WexTesting::TemporaryFolder folder_;
};

} // namespace

TEST_F(HostSwapDestinationStoreTest, TwoWritersOnOneSuiteKeepBothDestinations) {
    // Two suite objects on one file stand for two processes.
    const auto first = openSuite();
    const auto second = openSuite();
    HostSwapDestinationStore a(*first);
    HostSwapDestinationStore b(*second);
    // Both stores loaded an empty list. If b wrote only its own list, MAC-A would be lost; each
    // write must merge with the stored one, so the list grows from A to A, B and then A, B, C.
    a.addOrUpdate(destination("MAC-A"));
    b.addOrUpdate(destination("MAC-B"));
    a.addOrUpdate(destination("MAC-C"));
    EXPECT_EQ(ids(stored(*openSuite())), (std::vector<std::string>{"MAC-A", "MAC-B", "MAC-C"}));
    EXPECT_EQ(ids(HostSwapDestinationStore(*openSuite()).destinations()), (std::vector<std::string>{"MAC-A", "MAC-B", "MAC-C"}));

    // A store on the writer's own suite object follows its writes at once
    // (another object's writes arrive later, on the suite's watcher thread).
    const auto third = openSuite();
    HostSwapDestinationStore writer(*third);
    HostSwapDestinationStore follower(*third);
    writer.deleteRemoteHost("MAC-A");
    writer.addOrUpdate(destination("MAC-D"));
    EXPECT_EQ(ids(follower.destinations()), (std::vector<std::string>{"MAC-B", "MAC-C", "MAC-D"}));
    EXPECT_EQ(ids(stored(*openSuite())), (std::vector<std::string>{"MAC-B", "MAC-C", "MAC-D"}));
}

TEST_F(HostSwapDestinationStoreTest, StoredDataThatDoesNotDecodeIsNeverOverwritten) {
    const auto suite = openSuite();
    const WexBase::Data garbage{0x62, 0x70, 0x6c, 0x01, 0x02};
    suite->setValue(Value(garbage), HostSwapDestinationStore::kDefaultsKey);
    // Recording starts before the store is built, because the failure is logged while it loads.
    WexTesting::LogLines log;
    HostSwapDestinationStore store(*suite);
    EXPECT_TRUE(store.destinations().empty());
    store.addOrUpdate(destination("MAC-A"));
    // The new destination lives in memory only. Writing it would replace the undecodable bytes,
    // which must stay as they are.
    EXPECT_EQ(ids(store.destinations()), std::vector<std::string>{"MAC-A"});
    EXPECT_EQ(openSuite()->dataForKey(HostSwapDestinationStore::kDefaultsKey), garbage);
    EXPECT_TRUE(log.contains("Failed to load destinations from user defaults"));
}

TEST_F(HostSwapDestinationStoreTest, WakeStatesAreStoredAsUnknownButKeptLive) {
    const auto suite = openSuite();
    HostSwapDestinationStore store(*suite);
    store.addOrUpdate(destination("MAC-A", HostSwapHostWakeState::sleeping));
    store.addOrUpdate(destination("MAC-B", HostSwapHostWakeState::darkWake));
    // The stored copy carries unknown for both computers, while the store still reports sleeping
    // and darkWake from memory.
    for (const auto& d : stored(*suite)) EXPECT_EQ(d.state.wakeState, HostSwapHostWakeState::unknown) << d.id();
    EXPECT_EQ(store.destinations().at(0).state.wakeState, HostSwapHostWakeState::sleeping);
    EXPECT_EQ(store.destinations().at(1).state.wakeState, HostSwapHostWakeState::darkWake);

    // Only a live state changes: nothing is written, the live state follows.
    WriteCounter writes(*suite);
    // With the wake state stored as unknown, the record for MAC-A is the same as before, so the
    // change from sleeping to userWake needs no write.
    store.addOrUpdate(destination("MAC-A", HostSwapHostWakeState::userWake));
    EXPECT_EQ(writes.count, 0);
    EXPECT_EQ(store.destinations().at(0).state.wakeState, HostSwapHostWakeState::userWake);

    // A changed record replaces the old one in place.
    auto renamed = destination("MAC-A");
    // The model is part of the stored record, so this change costs one write. MAC-A keeps its
    // place in front of MAC-B.
    renamed.remoteHostDevice.model = "Mac16,1";
    store.addOrUpdate(renamed);
    EXPECT_EQ(writes.count, 1);
    EXPECT_EQ(ids(stored(*suite)), (std::vector<std::string>{"MAC-A", "MAC-B"}));
    EXPECT_EQ(stored(*suite).at(0).remoteHostDevice.model, "Mac16,1");
}

TEST_F(HostSwapDestinationStoreTest, DeletesRemoveTheFirstOrEveryMatchInOneWrite) {
    const auto suite = openSuite();
    // Two entries of one computer can only come from stored data.
    const std::vector<HostSwapDestination> list{destination("MAC-A"), destination("MAC-X"), destination("MAC-B"),
                                                destination("MAC-X"), destination("MAC-C")};
    // The list goes in past the store, since addOrUpdate would replace the first MAC-X instead of
    // adding a second. Loading keeps both, hence five entries.
    suite->setValue(Value(WexFoundation::Coding::toPropertyList(list, WexBase::PropertyListFormat::binary)),
                    HostSwapDestinationStore::kDefaultsKey);
    HostSwapDestinationStore store(*suite);
    EXPECT_EQ(store.destinations().size(), 5u);

    WriteCounter writes(*suite);
    store.deleteRemoteHost("NOT-THERE");
    store.deleteMatching(std::set<std::string>{"NOTHING"});
    // A delete that matches nothing must not write the unchanged list back.
    EXPECT_EQ(writes.count, 0);

    // Removes only the first match: A, X, B, X, C becomes A, B, X, C.
    store.deleteRemoteHost("MAC-X");
    EXPECT_EQ(ids(stored(*suite)), (std::vector<std::string>{"MAC-A", "MAC-B", "MAC-X", "MAC-C"}));
    store.addOrUpdate(destination("MAC-X")); // replaces the remaining one in place
    // The one write is that of the delete. Replacing an entry with an equal record adds none.
    EXPECT_EQ(writes.count, 1);

    store.addOrUpdate(destination("MAC-Y"));
    // Adding MAC-Y was a write of its own, so the count starts again before the delete is
    // measured.
    writes.count = 0;
    // Unlike deleteRemoteHost, this removes whatever has an ID in the set. Three of the five
    // entries go in a single write, leaving B and C.
    store.deleteMatching(std::set<std::string>{"MAC-X", "MAC-A", "MAC-Y"});
    EXPECT_EQ(writes.count, 1);
    EXPECT_EQ(ids(store.destinations()), (std::vector<std::string>{"MAC-B", "MAC-C"}));
    EXPECT_EQ(ids(stored(*suite)), (std::vector<std::string>{"MAC-B", "MAC-C"}));
}

TEST_F(HostSwapDestinationStoreTest, EmptyOrMissingDataLoadsEmptyAndWritesNothing) {
    const auto suite = openSuite();
    suite->setValue(Value(WexBase::Data{}), HostSwapDestinationStore::kDefaultsKey);
    WexTesting::LogLines log;
    HostSwapDestinationStore store(*suite);
    EXPECT_TRUE(store.destinations().empty());
    // Loading alone must not touch the key: the empty data is still there and has not become an
    // encoded empty list.
    EXPECT_EQ(suite->dataForKey(HostSwapDestinationStore::kDefaultsKey), WexBase::Data{});
    store.addOrUpdate(destination("MAC-A"));
    // Remote names never reach the log.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("Private Name"), std::string::npos) << line;
    // The add is logged, but with its argument redacted, which shows that the search above ran
    // over a log that covers the call.
    EXPECT_TRUE(log.contains("addOrUpdate(_:) <redacted>"));
}
