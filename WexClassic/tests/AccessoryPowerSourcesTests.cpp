// Accessory power sources: records from descriptions, the provider's list
// and the relay of the three notifications.

#include "WexClassic/PowerSources/AccessoryPowerSourceData.hpp"
#include "WexClassic/PowerSources/AccessoryPowerSourcesProvider.hpp"
#include "WexClassic/PowerSources/PSNotificationObserver.hpp"
#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>

using namespace WexClassic;
using WexBase::Value;

namespace {

// Everything a record needs, with hardware metadata.
Value::Dictionary completePowerSource() {
    return Value::Dictionary{
        {"Product ID", std::int64_t{0x200E}}, {"Vendor ID", std::int64_t{76}}, {"Transport Type", "Bluetooth"},
        {"Type", "Accessory Source"},         {"Name", "Buds"},              {"Power Source ID", std::int64_t{7}},
        {"Power Source State", "Battery Power"},
    };
}

Value::Dictionary with(Value::Dictionary description, std::initializer_list<std::pair<std::string, Value>> changes,
                       std::initializer_list<const char*> removed = {}) {
    for (const auto& [key, value] : changes) description.set(key, value);
    for (const auto* key : removed) description.remove(key);
    return description;
}

// Scripted sources: each read takes the next answer (none: a failed read).
class ScriptedAccessorySources : public platform::power::AccessoryPowerSources {
public:
    std::deque<std::optional<std::vector<Value::Dictionary>>> answers;
    std::optional<std::vector<Value::Dictionary>> read() override {
        auto answer = answers.front();
        if (answers.size() > 1) answers.pop_front();
        return answer;
    }
};

} // namespace

TEST(AccessoryPowerSourceData, DescriptionsMakeRecordsAsTheirKeysAllow) {
    const auto bare = with(completePowerSource(), {}, {"Product ID"});
    const struct {
        const char* name;
        Value::Dictionary description;
        bool builds;
        double level;
    } cases[] = {
        {"hardware metadata, no identifiers or capacities", completePowerSource(), true, 0},
        {"no product, blank identifier, no group", with(bare, {{"Accessory Identifier", " \n\t"}, {"Max Capacity", std::int64_t{100}}, {"Current Capacity", std::int64_t{50}}}), false, 0},
        {"no product, group identifier, valid capacities", with(bare, {{"Accessory Identifier", " "}, {"Group Identifier", "G"}, {"Max Capacity", std::int64_t{100}}, {"Current Capacity", std::int64_t{50}}}), true, 0.5},
        {"no product, maximum 0", with(bare, {{"Accessory Identifier", "A"}, {"Max Capacity", std::int64_t{0}}, {"Current Capacity", std::int64_t{0}}}), false, 0},
        {"no product, current above maximum", with(bare, {{"Accessory Identifier", "A"}, {"Max Capacity", std::int64_t{10}}, {"Current Capacity", std::int64_t{11}}}), false, 0},
        {"no product, current equal to maximum", with(bare, {{"Accessory Identifier", "A"}, {"Max Capacity", std::int64_t{10}}, {"Current Capacity", std::int64_t{10}}}), true, 1.0},
        {"capacity as text counts as missing", with(bare, {{"Accessory Identifier", "A"}, {"Max Capacity", "100"}, {"Current Capacity", std::int64_t{10}}}), false, 0},
        {"metadata, maximum 0, current 0: level 0, not NaN", with(completePowerSource(), {{"Max Capacity", std::int64_t{0}}, {"Current Capacity", std::int64_t{0}}}), true, 0},
        {"metadata, maximum 0, current 5: level 0, not infinity", with(completePowerSource(), {{"Max Capacity", std::int64_t{0}}, {"Current Capacity", std::int64_t{5}}}), true, 0},
        {"unknown transport", with(completePowerSource(), {{"Transport Type", "Carrier Pigeon"}}), false, 0},
        {"transport as a number", with(completePowerSource(), {{"Transport Type", std::int64_t{1}}}), false, 0},
        {"no type", with(completePowerSource(), {}, {"Type"}), false, 0},
        {"no name", with(completePowerSource(), {}, {"Name"}), false, 0},
        {"power source id as text", with(completePowerSource(), {{"Power Source ID", "7"}}), false, 0},
        {"no state", with(completePowerSource(), {}, {"Power Source State"}), false, 0},
    };
    for (const auto& c : cases) {
        const auto record = AccessoryPowerSourceData::fromDescription(c.description);
        EXPECT_EQ(record.has_value(), c.builds) << c.name;
        if (!record) continue;
        EXPECT_TRUE(std::isfinite(record->batteryLevel)) << c.name;
        EXPECT_EQ(record->batteryLevel, c.level) << c.name;
    }
}

TEST(AccessoryPowerSourceData, OptionalFieldsReadTheirKeysOrTheirDefaults) {
    const auto plain = AccessoryPowerSourceData::fromDescription(completePowerSource());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->partID, AccessoryPowerSourceData::Part::other);
    EXPECT_EQ(plain->category, WexFoundation::ClassicAccessoryCategory::unknown);
    EXPECT_FALSE(plain->isCharging);
    EXPECT_EQ(plain->identifier, std::nullopt);
    EXPECT_EQ(plain->productID, 0x200E);

    const auto full = AccessoryPowerSourceData::fromDescription(with(completePowerSource(), {
        {"Part Identifier", "Case"}, {"Accessory Category", "Headphone"}, {"Is Charging", true},
        {"Part Name", "Case"}, {"Vendor ID Source", std::int64_t{1}}, {"Accessory Identifier", " A1 "},
        {"Current Capacity", std::int64_t{30}}, {"Max Capacity", std::int64_t{60}}}));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->partID, AccessoryPowerSourceData::Part::chargingCase);
    EXPECT_EQ(full->category, WexFoundation::ClassicAccessoryCategory::headphone);
    EXPECT_TRUE(full->isCharging);
    EXPECT_EQ(full->partName, "Case");
    EXPECT_EQ(full->vendorIDSource, 1);
    EXPECT_EQ(full->identifier, " A1 "); // kept untrimmed
    EXPECT_EQ(full->batteryLevel, 0.5);
    EXPECT_EQ(full->transport, WexFoundation::ClassicAccessoryTransport::bluetooth);

    const auto lowerCasePart = AccessoryPowerSourceData::fromDescription(with(completePowerSource(), {{"Part Identifier", "left"}, {"Is Charging", false}}));
    EXPECT_EQ(lowerCasePart->partID, AccessoryPowerSourceData::Part::other);
    EXPECT_FALSE(lowerCasePart->isCharging);
}

TEST(AccessoryPowerSourcesProvider, PublishesEachReadAndKeepsTheLastListWhenAReadFails) {
    auto sources = std::make_shared<ScriptedAccessorySources>();
    const auto second = with(completePowerSource(), {{"Name", "Keyboard"}, {"Power Source ID", std::int64_t{8}}});
    sources->answers = {std::vector<Value::Dictionary>{completePowerSource(), with(completePowerSource(), {}, {"Name"}), second},
                        std::nullopt,
                        std::vector<Value::Dictionary>{}};
    const platform::dispatch::DispatchQueue queue("ClassicDeviceData");
    AccessoryPowerSourcesProvider provider(sources, queue);
    EXPECT_TRUE(provider.currentAccessoryData().empty());
    WexTesting::Inbox<std::size_t> published;
    auto token = provider.sinkCurrentAccessoryData([&](const auto& list) { published.push(list.size()); });

    provider.activate(); // the nameless source is skipped, the others kept in order
    ASSERT_EQ(provider.currentAccessoryData().size(), 2u);
    EXPECT_EQ(provider.currentAccessoryData()[1].name, "Keyboard");
    provider.refresh(); // failed: the list stays, nothing is published
    EXPECT_EQ(provider.currentAccessoryData().size(), 2u);
    provider.refresh(); // an empty list is a real answer
    EXPECT_TRUE(provider.currentAccessoryData().empty());
    EXPECT_EQ(published.waitFor(3), (std::vector<std::size_t>{0, 2, 0}));

    // activate() on the provider's own queue runs in place.
    queue.sync([&] { provider.activate(); });
    EXPECT_EQ(published.waitFor(4).size(), 4u);
}

TEST(PSNotificationObserver, RelaysEachOfTheThreeNamesOnceAfterTwoActivations) {
    WexTesting::TemporaryFolder folder;
    const auto center = platform::notify::NotifyCenter::open(folder.path() / "notify");
    const platform::dispatch::DispatchQueue queue("ClassicDeviceData");
    PSNotificationObserver observer(center, queue);
    WexTesting::Inbox<std::string> names;
    auto token = observer.notifications().sink([&](const std::string& name) {
        EXPECT_TRUE(queue.isCurrent());
        names.push(name);
    });
    observer.activate();
    observer.activate();
    EXPECT_TRUE(observer.isActivated());
    std::size_t posted = 0;
    for (const auto* name : {kAccessoryPowerSourceAttachNotification, kAccessoryPowerSourceNotification,
                             kAccessoryPowerSourceTimeRemainingNotification}) {
        center->post(name);
        const auto seen = names.waitFor(++posted);
        ASSERT_EQ(seen.size(), posted);
        EXPECT_EQ(seen.back(), name);
    }
    center->post("org.wexlo.unrelated");
    center->post(kAccessoryPowerSourceAttachNotification);
    EXPECT_EQ(names.waitFor(4).size(), 4u); // one relay per post: registered once
}

TEST(PSNotificationObserver, AFailedRegistrationIsTriedAgainAtTheNextActivation) {
    WexTesting::TemporaryFolder folder;
    const auto blocker = folder.path() / "blocked";
    std::ofstream(blocker) << "a file where the folder should be\n";
    const auto center = platform::notify::NotifyCenter::open(blocker / "notify");
    const platform::dispatch::DispatchQueue queue("ClassicDeviceData");
    PSNotificationObserver observer(center, queue);
    WexTesting::Inbox<std::string> names;
    auto token = observer.notifications().sink([&](const std::string& name) { names.push(name); });

    observer.activate();
    EXPECT_FALSE(observer.isActivated());
    std::filesystem::remove(blocker);
    observer.activate();
    ASSERT_TRUE(observer.isActivated());
    center->post(kAccessoryPowerSourceNotification);
    EXPECT_EQ(names.waitFor(1), std::vector<std::string>{kAccessoryPowerSourceNotification});
}

TEST(PSNotificationObserver, StopEndsTheRelaysAndLaterActivationsDoNothing) {
    WexTesting::TemporaryFolder folder;
    const auto center = platform::notify::NotifyCenter::open(folder.path() / "notify");
    const platform::dispatch::DispatchQueue queue("ClassicDeviceData");
    PSNotificationObserver observer(center, queue);
    WexTesting::Inbox<std::string> names;
    auto token = observer.notifications().sink([&](const std::string& name) { names.push(name); });
    observer.activate();
    center->post(kAccessoryPowerSourceNotification);
    ASSERT_EQ(names.waitFor(1).size(), 1u);

    observer.stop();
    observer.activate(); // registers nothing again
    // A handler of the same name on the center's one watcher thread: once it
    // has seen the second post, every handler of the first has run.
    WexTesting::Inbox<int> control;
    int controlToken = 0;
    controlToken = center->registerHandler(kAccessoryPowerSourceNotification, [&] { control.push(1); });
    for (std::size_t post = 1; post <= 2; ++post) {
        center->post(kAccessoryPowerSourceNotification);
        ASSERT_EQ(control.waitFor(post).size(), post);
    }
    queue.sync([] {});
    EXPECT_EQ(names.waitFor(1).size(), 1u);
    EXPECT_TRUE(center->cancel(controlToken));
}
