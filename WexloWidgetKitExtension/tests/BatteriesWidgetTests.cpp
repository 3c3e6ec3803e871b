// The Batteries widget's timeline against a scripted provider on a fixed
// clock: family limits, the reload ten minutes on, the error texts, the
// placeholder built once, and the buttons and styling of its rows.

#include "ScriptedServiceProvider.hpp"

#include "WexloWidgetKitExtension/Intents/ShowStatusWindowAppIntent.hpp"
#include "WexloWidgetKitExtension/RootViews/BatteriesWidgetKitRootView.hpp"
#include "WexloWidgetKitExtension/Timelines/BatteriesWidgetKitTimelineProvider.hpp"

#include "WidgetLogMessages.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace WexloWidgetKitExtension;
using WexCore::WidgetFamilySurrogate;
using WexFoundation::DeviceKind;

namespace {

// 2026-01-01 10:59:30 UTC.
const WexBase::Date kMorning = WexBase::Date::fromUnixTime(1767265170);

// Everything beyond kind, id and the name derived from the id keeps its default, so a row in these
// tests can be traced by its id alone.
WexFoundation::Device device(DeviceKind kind, std::string id) {
    WexFoundation::Device device;
    device.kind = kind;
    device.id = id;
    device.name = "Device " + id;
    return device;
}

// Gives headsets with the ids "0" to count - 1 and adds no device groups; a count of zero gives an
// empty device list.
WexUI::DeviceTree treeOf(int count) {
    WexUI::DeviceTree tree;
    for (int index = 0; index < count; ++index) {
        tree.devices.push_back({WexCore::DeviceFeedKind::headset, device(DeviceKind::headset, std::to_string(index))});
    }
    return tree;
}

// The recorder and the scripted provider are declared before the timeline provider, so they exist
// first and are destroyed after it. The clock lambda reads now at the moment of each call, which
// lets a test move time after the provider is built.
class BatteriesTimeline : public ::testing::Test {
protected:
    LogRecorder log{"ModernWidget"};
    WidgetTesting::InstalledScriptedProvider installed;
    WexBase::Date now = kMorning;
    BatteriesWidgetKitTimelineProvider provider{[this] { return now; }};
};

} // namespace

// Nine devices are two more than the large family shows, so a limit applied to any other listed
// family would be noticed as well.
TEST_F(BatteriesTimeline, OnlyTheLargeFamilyIsLimitedToSevenRows) {
    installed.provider->tree = treeOf(9);
    const std::pair<WidgetFamily, std::size_t> cases[] = {
        {WidgetFamily::systemSmall, 9},      {WidgetFamily::systemMedium, 9},
        {WidgetFamily::systemLarge, 7},      {WidgetFamily::systemExtraLarge, 9},
        {WidgetFamily::systemExtraLargePortrait, 9}, {WidgetFamily::accessoryRectangular, 9},
    };
    for (const auto& [family, rows] : cases) {
        SCOPED_TRACE(description(family));
        const auto timeline = provider.timeline({}, family);
        // An assertion that stops the test, because the checks after it index the first entry.
        ASSERT_EQ(timeline.entries.size(), 1u);
        EXPECT_EQ(timeline.entries[0].widgetData.devices.size(), rows);
        EXPECT_FALSE(timeline.entries[0].isPlaceholder);
    }
    const auto lines = WidgetTesting::widgetMessages(log);
    EXPECT_EQ(lines.at(0), "[ModernBatteries] Timeline requested with predicate \"All Devices\"");
    EXPECT_EQ(lines.at(5), "[ModernBatteries systemLarge] Fetched data with 9 device(s), 0 device group(s); after limiting "
                           "device count: 7 device(s), 0 group(s)");
}

TEST_F(BatteriesTimeline, ATimelineAtTenFiftyNineThirtyReloadsAtElevenNineThirty) {
    installed.provider->tree = treeOf(1);
    const auto timeline = provider.timeline({.showPercentage = true}, WidgetFamily::systemSmall);
    EXPECT_EQ(timeline.entries.at(0).date, kMorning);
    EXPECT_TRUE(timeline.entries.at(0).widgetData.showPercentage);
    // The ten minutes count from the request itself and are not rounded to a full minute or hour:
    // 1767265170 + 600 = 1767265770.
    EXPECT_EQ(timeline.policy, TimelineReloadPolicy::after(WexBase::Date::fromUnixTime(1767265770)));
}

TEST_F(BatteriesTimeline, AFailedFetchShowsWhyAndStillReloadsTenMinutesOn) {
    installed.provider->failure = "no helper";
    // The fetch fails in both passes with the same reason. The enabled flag changes only the text
    // shown, while the reason itself goes to the log.
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        installed.provider->helperEnabled = enabled;
        const auto expected = enabled ? "Failed to communicate with Wexlo" : "Wexlo is disabled";
        const auto timeline = provider.timeline({.showPercentage = true}, WidgetFamily::systemMedium);
        const auto& data = timeline.entries.at(0).widgetData;
        EXPECT_EQ(data.errorMessage, expected);
        EXPECT_TRUE(data.devices.empty());
        // The request asked for percentages, yet the entry made for an error does not carry that
        // setting over.
        EXPECT_FALSE(data.showPercentage);
        EXPECT_EQ(timeline.policy, TimelineReloadPolicy::after(kMorning.addingTimeInterval(600)));
        // A snapshot reports the failure in its entry in the same way, even for another family.
        EXPECT_EQ(provider.snapshot({}, WidgetFamily::systemSmall).widgetData.errorMessage, expected);
    }
    const auto lines = WidgetTesting::widgetMessages(log);
    EXPECT_EQ(lines.at(1), "[ModernBatteries] Data fetch failed: no helper");
    EXPECT_EQ(lines.at(2), "[ModernBatteries] Snapshot requested");
}

TEST_F(BatteriesTimeline, ThePlaceholderIsBuiltOnceAndKeepsItsFirstDate) {
    // The first request in the process fixes the placeholder.
    std::vector<std::future<ModernBatteriesWidgetKitEntry>> requests;
    for (int index = 0; index < 4; ++index) {
        // The async policy gives each request its own thread. A deferred one would run inside
        // get(), one after another, and would not test concurrent first use.
        requests.push_back(std::async(std::launch::async, [this] { return provider.placeholder(WidgetFamily::systemSmall); }));
    }
    std::vector<ModernBatteriesWidgetKitEntry> entries;
    for (auto& request : requests) entries.push_back(request.get());
    // The clock moves only after every future has been collected, since the workers read now
    // without a lock.
    now = kMorning.addingTimeInterval(3600);
    entries.push_back(provider.placeholder(WidgetFamily::systemLarge));
    // The last entry was asked for an hour later and for another family, so equality shows that
    // neither reaches the stored placeholder.
    for (const auto& entry : entries) EXPECT_EQ(entry, entries.front());

    const auto& first = entries.front();
    EXPECT_EQ(first.date, kMorning);
    EXPECT_TRUE(first.isPlaceholder);
    EXPECT_EQ(first.widgetData.devices,
              (std::vector{WexUI::DeviceListViewModel::placeholderHostMac(), WexUI::DeviceListViewModel::placeholderZorPods()}));
    EXPECT_EQ(first.widgetData.deviceGroups, std::vector{WexUI::DeviceGroup::placeholder()});
    EXPECT_EQ(first.widgetData.errorMessage, std::nullopt);
    EXPECT_FALSE(first.widgetData.showPercentage);
    // Four concurrent requests and one later make five lines: a request is logged even when the
    // entry already exists.
    EXPECT_EQ(WidgetTesting::widgetMessages(log).size(), 5u);
}

TEST(BatteriesRows, OnlyAHeadsetRowOpensItsStatusWindow) {
    const auto factory = BatteriesWidgetKitRootView::buttonFactory();
    // A row without a device has no button, which is expressed as a null intent.
    EXPECT_EQ(factory.buttonIntent(std::nullopt), nullptr);
    for (const auto kind : {DeviceKind::mobile, DeviceKind::accessory, DeviceKind::host, DeviceKind::mac}) {
        EXPECT_EQ(factory.buttonIntent(WexUI::DeviceListViewModel(device(kind, "X"), std::nullopt, "X")), nullptr);
    }
    const auto intent = factory.buttonIntent(WexUI::DeviceListViewModel(device(DeviceKind::headset, "H1"), std::nullopt, "H1"));
    // The cast gives null both for a missing intent and for one of another type, so the assertion
    // below covers both before the pointer is used.
    const auto* status = dynamic_cast<ShowStatusWindowAppIntent*>(intent.get());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->deviceIdenfifier.value, "H1");
}

TEST(BatteriesRootView, FamiliesMapToDesktopSizesAndPlaceholdersAreRedacted) {
    // The accessory families listed here have no desktop size of their own and fall back to small.
    const std::pair<WidgetFamily, WidgetFamilySurrogate> cases[] = {
        {WidgetFamily::systemSmall, WidgetFamilySurrogate::small},
        {WidgetFamily::systemMedium, WidgetFamilySurrogate::medium},
        {WidgetFamily::systemLarge, WidgetFamilySurrogate::large},
        {WidgetFamily::systemExtraLarge, WidgetFamilySurrogate::extraLarge},
        {WidgetFamily::systemExtraLargePortrait, WidgetFamilySurrogate::extraLargePortrait},
        {WidgetFamily::accessoryCircular, WidgetFamilySurrogate::small},
        {WidgetFamily::accessoryInline, WidgetFamilySurrogate::small},
    };
    // The data is empty on purpose; the final true is isPlaceholder, the flag this test is about.
    const ModernBatteriesWidgetKitEntry placeholder{{}, WexUI::BatteriesWidgetV2Data({}, {}, std::nullopt, false), true};
    for (const auto& [family, surrogate] : cases) {
        const BatteriesWidgetKitRootView view{placeholder, family};
        EXPECT_EQ(view.desktopWidgetFamily(), surrogate) << description(family);
        EXPECT_TRUE(view.isWidgetKitEntry());
        EXPECT_TRUE(view.isRedactedAsPlaceholder());
    }
    // The copy differs in that one flag, so the change in redaction can come from nothing else.
    auto live = placeholder;
    live.isPlaceholder = false;
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_FALSE((BatteriesWidgetKitRootView{live, WidgetFamily::systemSmall}.isRedactedAsPlaceholder()));
    EXPECT_EQ(BatteriesWidgetKitRootView::kBackgroundOpacity, 0.8);
}
