// The cached form of a widget's entry: every entry comes back as the root
// view that draws it (through the cache's JSON file, as the host reads it at
// start), shown at the widget's own family; a file that is no whole entry of
// the widget's kind gives none.

#include "WexloWidgetKitExtension/Host/WidgetCachedEntry.hpp"
#include "WexloWidgetKitExtension/Host/WidgetEntryCache.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace WexloWidgetKitExtension;
using WexBase::Value;

namespace {

// Builds the same entry on every call, so a test can call it again for the expected value and need
// not keep a copy.
ModernBatteriesWidgetKitEntry batteriesEntry() {
    const auto& headset = WexUI::DeviceListViewModel::placeholderZorPods();
    WexUI::DeviceListViewModel leftBud(headset.device(), WexUI::BatteryViewModelPosition::left, "Left Bud");
    // The left bud has to stay second: the damaged-file test below picks rows[1] to give it a bad
    // battery position.
    WexUI::BatteriesWidgetV2Data data({WexUI::DeviceListViewModel::placeholderHostMac(), leftBud}, {WexUI::DeviceGroup::placeholder()},
                                      "Wexlo is disabled", true);
    // The half second in the date checks that the file keeps fractions, as a whole-second format
    // would give 700000000 and fail the comparison.
    return {WexBase::Date{700000000.5}, std::move(data), true};
}

// Fills every optional part (content, launcher state and error message), so that a part lost in
// the file shows up as a difference. The empty entry at the end of the first test covers the
// opposite case.
NowPlayingWidgetKitEntry nowPlayingEntry() {
    WexNowPlaying::NowPlayingInfo info;
    info.id = "song";
    // The title holds markup characters on purpose: they must come back as the same text, neither
    // escaped nor stripped.
    info.title = "Song <b>";
    info.playback.state = 2;
    info.playback.playbackRate = 1;
    NowPlayingWidgetKitEntry entry;
    // The entry's date is 23 seconds later than its content's date (700000123 against 700000100),
    // so swapping the two on reading would be noticed.
    entry.date = WexBase::Date{700000123};
    entry.content = WexUI::NowPlayingWidgetEntry{WexBase::Date{700000100}, info, WexUI::NowPlayingWidgetTheme::artwork};
    entry.launcherState = WexNowPlaying::NowPlayingLauncherState{};
    entry.launcherState->musicAuthorization = WexNowPlaying::NowPlayingLauncherState::DovezMusicAuthorization::authorized;
    entry.configuration = {NowPlayingWidgetBackgroundStyleAppEnum::system, NowPlayingSkipIntervalPreferenceAppEnum::skip15Seconds};
    entry.errorMessage = "Failed to communicate with Wexlo";
    return entry;
}

// The wrapper pairs the headset's entry with its configuration. The test compares the two
// separately, because the root view holds them as separate members.
ZorPodsWidgetKitEntryWrapper zorPodsEntry() {
    WexFoundation::Device headset;
    headset.id = "H1";
    headset.name = "Zor <b>Buds</b>";
    headset.currentListeningMode = WexFoundation::ListeningMode::transparency;
    return {WexUI::ZorPodsWidgetEntryV2{WexBase::Date{700000200}, WexUI::DeviceViewModel(headset), nullptr, false, false},
            ZorPodsWidgetAppIntent(ZorPodsWidgetControlType::none)};
}

// Through the cache's file, as the host stores and reads it.
std::optional<WidgetRootView> throughCache(const WidgetRootView& rootView, const std::string& kind, WidgetFamily family) {
    // Each call has its own folder, so the entry named "w" from an earlier call cannot be read by
    // mistake. It is declared before the cache, so it also outlives it.
    WexTesting::TemporaryFolder folder;
    const WidgetEntryCache cache(folder.path());
    cache.store("w", cachedEntryValue(rootView));
    const auto stored = cache.load("w");
    // A failed load and a failed decode both end as nullopt. The callers therefore assert
    // has_value() before they look inside.
    if (!stored) return std::nullopt;
    return cachedRootView(*stored, kind, family);
}

} // namespace

// Two of the views are made at systemLarge but read back at systemMedium. The result must have the
// medium family, which shows that the family comes from the reader's argument and not from the
// family the view was made with.
TEST(WidgetCachedEntry, EveryEntryComesBackAsItsRootViewAtTheWidgetsFamily) {
    const auto batteries = throughCache(makeRootView(batteriesEntry(), WidgetFamily::systemLarge), "BatteriesWidget",
                                        WidgetFamily::systemMedium);
    ASSERT_TRUE(batteries.has_value());
    // std::get throws if the variant holds another widget's root view, so this line also checks
    // that the kind string picked the right type.
    const auto& batteriesView = std::get<BatteriesWidgetKitRootView>(*batteries);
    EXPECT_EQ(batteriesView.entry, batteriesEntry());
    EXPECT_EQ(batteriesView.family, WidgetFamily::systemMedium);

    const auto nowPlaying = throughCache(makeRootView(nowPlayingEntry(), WidgetFamily::systemSmall), "NowPlayingWidget",
                                         WidgetFamily::systemSmall);
    ASSERT_TRUE(nowPlaying.has_value());
    // This refers into nowPlaying, which must stay alive for the comparisons below. Comparing
    // field by field makes a failure name the part that was lost.
    const auto& entry = std::get<NowPlayingWidgetKitRootView>(*nowPlaying).entry;
    const auto expected = nowPlayingEntry();
    EXPECT_EQ(entry.date, expected.date);
    EXPECT_EQ(entry.content, expected.content);
    EXPECT_EQ(entry.launcherState, expected.launcherState);
    EXPECT_EQ(entry.configuration, expected.configuration);
    EXPECT_EQ(entry.isPlaceholder, expected.isPlaceholder);
    EXPECT_EQ(entry.errorMessage, expected.errorMessage);

    const auto zorPods = throughCache(makeRootView(zorPodsEntry(), WidgetFamily::systemLarge), "ZorPodsWidget",
                                      WidgetFamily::systemMedium);
    ASSERT_TRUE(zorPods.has_value());
    const auto& zorPodsView = std::get<ZorPodsWidgetKitRootView>(*zorPods);
    EXPECT_EQ(zorPodsView.entry, zorPodsEntry().entry);
    EXPECT_EQ(zorPodsView.configuration, zorPodsEntry().configuration);
    EXPECT_EQ(zorPodsView.family, WidgetFamily::systemMedium);

    // Optional parts left out stay out.
    const auto bare = throughCache(makeRootView(NowPlayingWidgetKitEntry{}, WidgetFamily::systemSmall), "NowPlayingWidget",
                                   WidgetFamily::systemSmall);
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(std::get<NowPlayingWidgetKitRootView>(*bare).entry.content.has_value());
    EXPECT_FALSE(std::get<NowPlayingWidgetKitRootView>(*bare).entry.launcherState.has_value());
    EXPECT_FALSE(std::get<NowPlayingWidgetKitRootView>(*bare).entry.errorMessage.has_value());
}

// The cases start from entries that the test above shows to be readable, so a rejection comes from
// the one thing that was altered.
TEST(WidgetCachedEntry, AFileThatIsNoWholeEntryOfTheKindGivesNone) {
    const auto batteries = cachedEntryValue(makeRootView(batteriesEntry(), WidgetFamily::systemSmall));
    const auto nowPlaying = cachedEntryValue(makeRootView(nowPlayingEntry(), WidgetFamily::systemSmall));
    const auto zorPods = cachedEntryValue(makeRootView(zorPodsEntry(), WidgetFamily::systemSmall));
    // Each case changes one field of a good entry.
    const auto changed = [](const Value& value, const std::string& key, Value replacement) {
        // Works on a copy of the dictionary, so the good entry stays unchanged and can serve the
        // next case.
        auto dictionary = *value.dictionaryValue();
        dictionary.set(key, std::move(replacement));
        return Value(std::move(dictionary));
    };
    // Only the second row is damaged, with position 9, while the first stays good. The whole entry
    // must still be refused: the reader may not skip a bad row and show the rest.
    auto rows = *batteries["devices"].arrayValue();
    rows[1] = changed(rows[1], "displayedBattery", std::int64_t{9});
    // The helper above can set a key but not take one away, so the dictionary is built again from
    // the other keys. A missing flag must not be read as false.
    const auto withoutPlaceholderFlag = [&] {
        Value::Dictionary dictionary;
        for (const auto& key : nowPlaying.dictionaryValue()->keys()) {
            if (key != "isPlaceholder") dictionary.set(key, nowPlaying[key]);
        }
        return Value(std::move(dictionary));
    }();
    // The first two cases differ in what disagrees. A now playing entry read as "BatteriesWidget"
    // has the wrong kind for the request, whereas "ClockWidget" matches on both sides and fails
    // because no widget has that kind.
    const struct {
        const char* name;
        Value value;
        std::string kind;
    } cases[] = {
        {"another kind's entry", nowPlaying, "BatteriesWidget"},
        {"an unknown kind", changed(batteries, "kind", "ClockWidget"), "ClockWidget"},
        {"no record", Value(std::string("entry")), "BatteriesWidget"},
        {"rows that are no list", changed(batteries, "devices", "many"), "BatteriesWidget"},
        {"a battery position out of range", changed(batteries, "devices", rows), "BatteriesWidget"},
        {"a device that is no device", changed(batteries, "devices", Value::Array{Value::Dictionary{{"device", 3}, {"nameWithPart", "x"}}}),
         "BatteriesWidget"},
        {"a date that is text", changed(batteries, "date", "today"), "BatteriesWidget"},
        {"a style no case names", changed(nowPlaying, "configuration", Value::Dictionary{{"backgroundStyle", "neon"}, {"skipInterval", "15"}}),
         "NowPlayingWidget"},
        {"content that is no entry", changed(nowPlaying, "content", Value::Array{}), "NowPlayingWidget"},
        {"a missing placeholder flag", withoutPlaceholderFlag, "NowPlayingWidget"},
        {"a control no case names", changed(zorPods, "controls", "volume"), "ZorPodsWidget"},
        {"a headset entry that is no entry", changed(zorPods, "entry", Value::Dictionary{{"date", "today"}}), "ZorPodsWidget"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The refusal must be an empty result. An exception would fail the test and end the loop
        // before the remaining cases ran.
        EXPECT_FALSE(cachedRootView(testCase.value, testCase.kind, WidgetFamily::systemSmall).has_value());
    }
}
