// The registry's audio device descriptors: bulk updates that store only what
// changed, single descriptors added, refreshed and removed with the pending
// ids, and the look-up by Core Audio UID and scope.

#include "DeviceRegistryFixture.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"

#include <algorithm>

using namespace WexFoundation;
using namespace WexFoundation::RegistryTesting;

namespace {

// Builds a descriptor whose id, as the tests expect it, is the UID and scope joined by a colon:
// "M" with the output scope becomes "M:output". The defaults let two calls with the same UID and
// scope yield equal descriptors, so a test changes only the argument it is about.
AudioDeviceDescriptor audioTestDescriptor(const std::string& uid, AudioDeviceDescriptor::Scope scope,
                                          const std::string& name = "Desk Speaker", Date created = Date{100},
                                          AudioDeviceDescriptor::Transport transport = AudioDeviceDescriptor::Transport::USB) {
    // One date fills both the created and the updated field, so a refresh that copied the incoming
    // dates would show up in either of them.
    return AudioDeviceDescriptor(uid, "Desk Speaker:abcd:ef01", std::nullopt, scope, transport, name, created, created);
}

constexpr auto kAudioOut = AudioDeviceDescriptor::Scope::output;
constexpr auto kAudioIn = AudioDeviceDescriptor::Scope::input;

} // namespace

class DeviceRegistryAudioDevices : public RegistryTest {
protected:
    // Writes of the two audio keys to the app-group suite.
    int audioWrites() const { return writes_; }

    std::shared_ptr<Registry> registry = makeRegistry();

private:
    int writes_ = 0;
    // Declared after the registry and the counter because members are initialised in declaration
    // order and this initialiser uses both. Destruction runs in reverse, so it also goes before
    // the counter its callback increments.
    Cancellable descriptorsObserver_ =
        registry->audioDeviceDescriptorsByIDProperty()->observeChanges([this](const auto&) { ++writes_; });
};

TEST_F(DeviceRegistryAudioDevices, ABulkUpdateStoresOnlyWhatChanged) {
    // Two descriptors outside a complete snapshot: both pending, stored sorted.
    auto result = registry->addOrUpdateAudioDevices(
        {audioTestDescriptor("Z", kAudioOut), audioTestDescriptor("M", kAudioOut)}, false, false);
    EXPECT_EQ(result.insertedDescriptorIDs, (std::set<std::string>{"M:output", "Z:output"}));
    // The vector comparison is sensitive to order: Z was passed first, yet M must come first here.
    EXPECT_EQ(registry->pendingAudioDeviceDescriptorReconciliationIDs(),
              (std::vector<std::string>{"M:output", "Z:output"}));
    // Both descriptors land in a single write, not one write each.
    EXPECT_EQ(audioWrites(), 1);
    const auto linesAfterFirst = log.lines().size();

    // The same again changes nothing: nothing stored, nothing logged, empty sets.
    result = registry->addOrUpdateAudioDevices(
        {audioTestDescriptor("M", kAudioOut), audioTestDescriptor("Z", kAudioOut)}, false, false);
    // The input order is swapped as well, so order alone must not count as a change.
    EXPECT_EQ(result, AudioDeviceDescriptorReconciliationResult{});
    EXPECT_EQ(audioWrites(), 1);
    EXPECT_EQ(log.lines().size(), linesAfterFirst);

    // A pending list stored in another order is the same set: not rewritten.
    group->setValue(Value::Array{"Z:output", "M:output"}, "pendingAudioDeviceDescriptorReconciliationIDs");
    // Confirms that the registry reads the reordered list; otherwise the check after the update
    // would prove nothing.
    ASSERT_EQ(registry->pendingAudioDeviceDescriptorReconciliationIDs(),
              (std::vector<std::string>{"Z:output", "M:output"}));
    // The new name makes M a real change, and its id is already pending. Adding it leaves the same
    // two ids, whereas a rewrite would sort them back to M, Z.
    registry->addOrUpdateAudioDevices({audioTestDescriptor("M", kAudioOut, "Renamed")}, false, false);
    EXPECT_EQ(registry->pendingAudioDeviceDescriptorReconciliationIDs(),
              (std::vector<std::string>{"Z:output", "M:output"}));
    // Shows that the update did take place, so the untouched order is not the result of a call
    // that did nothing.
    EXPECT_TRUE(log.lines().back().ends_with("Updated audio device M:output"));
}

TEST_F(DeviceRegistryAudioDevices, ASingleDescriptorIsAddedRefreshedOnlyWhenChangedAndNeverPending) {
    registry->addOrUpdateAudioDevice(audioTestDescriptor("S", kAudioOut));
    EXPECT_TRUE(log.lines().back().ends_with("Registered new audio device: S:output"));
    EXPECT_TRUE(registry->pendingAudioDeviceDescriptorReconciliationIDs().empty());

    // Equal: no write, no line, the update date kept.
    const auto lines = log.lines().size();
    // Only the dates differ from the stored descriptor (300 against 100), and dates alone do not
    // make it changed.
    registry->addOrUpdateAudioDevice(audioTestDescriptor("S", kAudioOut, "Desk Speaker", Date{300}));
    // The one write is the first registration.
    EXPECT_EQ(audioWrites(), 1);
    EXPECT_EQ(log.lines().size(), lines);
    EXPECT_EQ(registry->audioDeviceDescriptorsByID().at("S:output").updatedAt(), Date{100});

    // Changed: stored with the registry's clock, created date kept.
    registry->addOrUpdateAudioDevice(audioTestDescriptor("S", kAudioOut, "Renamed", Date{300}));
    const auto stored = registry->audioDeviceDescriptorsByID().at("S:output");
    EXPECT_EQ(stored.name(), "Renamed");
    EXPECT_EQ(stored.createdAt(), Date{100});
    // 500 is neither the stored 100 nor the incoming 300, so it can only come from the clock.
    EXPECT_EQ(stored.updatedAt(), Date{500});
    EXPECT_TRUE(log.lines().back().ends_with("Updated audio device S:output"));
}

TEST_F(DeviceRegistryAudioDevices, ADescriptorStoredUnderAnotherIdIsNotRefreshed) {
    // An entry whose own id differs from its key (written by another build).
    const auto other = audioTestDescriptor("Other", kAudioOut);
    // The key says S:output while the descriptor inside carries the UID "Other", a mismatch
    // written straight to the suite, past the registry.
    group->setValue(Value::Dictionary{{"S:output", Coding::toValue(other)}}, "audioDeviceDescriptors");
    const auto reopened = makeRegistry(makeRegistryStore());
    // The mismatched entry must have been loaded, or the next call would register a new device
    // instead of trying to update one.
    ASSERT_EQ(reopened->audioDeviceDescriptorsByID().size(), 1u);

    reopened->addOrUpdateAudioDevice(audioTestDescriptor("S", kAudioOut, "Renamed"));
    // The entry is found by its key, then refused because the UIDs differ. The refusal is logged
    // and not thrown, and the old entry stays.
    EXPECT_EQ(reopened->audioDeviceDescriptorsByID().at("S:output").coreAudioUID(), "Other");
    EXPECT_TRUE(log.lines().back().find("Error updating audio device S:output - Attempting to update with "
                                        "different UID. Ours: Other | Theirs: S") != std::string::npos)
        << log.lines().back();
}

TEST_F(DeviceRegistryAudioDevices, RemovingComparesTheIdOnlyAndTakesItOffThePendingList) {
    // The bulk call is needed here, since descriptors added singly never become pending.
    registry->addOrUpdateAudioDevices(
        {audioTestDescriptor("A", kAudioOut), audioTestDescriptor("B", kAudioOut), audioTestDescriptor("C", kAudioOut)},
        false, false);
    ASSERT_EQ(registry->pendingAudioDeviceDescriptorReconciliationIDs().size(), 3u);

    // Name and dates differ from the stored B, so a comparison of whole descriptors would not find
    // it.
    registry->removeAudioDevice(audioTestDescriptor("B", kAudioOut, "Other fields", Date{9}));
    EXPECT_FALSE(registry->audioDeviceDescriptorsByID().contains("B:output"));
    EXPECT_EQ(registry->pendingAudioDeviceDescriptorReconciliationIDs(),
              (std::vector<std::string>{"A:output", "C:output"}));
    EXPECT_TRUE(log.lines().back().ends_with("Removing audio device: B:output"));

    // Baseline for the second removal, which finds nothing and must log without writing.
    const auto writes = audioWrites();
    registry->removeAudioDevice(audioTestDescriptor("B", kAudioOut));
    EXPECT_EQ(audioWrites(), writes);
    EXPECT_TRUE(log.lines().back().ends_with("Couldn't find device to remove: B:output"));

    // Stored but not pending: the pending list is left alone.
    registry->addOrUpdateAudioDevice(audioTestDescriptor("D", kAudioOut));
    registry->removeAudioDevice(audioTestDescriptor("D", kAudioOut));
    EXPECT_EQ(registry->pendingAudioDeviceDescriptorReconciliationIDs(),
              (std::vector<std::string>{"A:output", "C:output"}));
}

TEST_F(DeviceRegistryAudioDevices, TheLookUpMatchesTheUIDAndTheScope) {
    registry->addOrUpdateAudioDevice(audioTestDescriptor("Mic", kAudioOut));
    // The UID is stored, but only for output, so a look-up by UID alone would wrongly succeed
    // here.
    EXPECT_EQ(registry->audioDeviceDescriptor("Mic", kAudioIn), std::nullopt);
    EXPECT_EQ(registry->audioDeviceDescriptor("Mic", kAudioOut)->id(), "Mic:output");
    // The same UID in the other scope gets its own id and so becomes a second entry beside
    // Mic:output.
    registry->addOrUpdateAudioDevice(audioTestDescriptor("Mic", kAudioIn));
    EXPECT_EQ(registry->audioDeviceDescriptor("Mic", kAudioIn)->id(), "Mic:input");
    EXPECT_EQ(registry->audioDeviceDescriptor("Nobody", kAudioOut), std::nullopt);
}
