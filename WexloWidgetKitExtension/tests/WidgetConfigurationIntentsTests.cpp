// The widgets' configuration intents (Batteries and Now Playing), the Now
// Playing launcher buttons' intents against a scripted provider, the
// command intent's override table, and the focus filter.

#include "ScriptedServiceProvider.hpp"

#include "WexloWidgetKitExtension/Host/WidgetEnumParameter.hpp"
#include "WexloWidgetKitExtension/Intents/BatteriesWidgetAppIntent.hpp"
#include "WexloWidgetKitExtension/Intents/NowPlayingButtonIntents.hpp"
#include "WexloWidgetKitExtension/Intents/NowPlayingWidgetAppIntent.hpp"
#include "WexloWidgetKitExtension/Intents/SendNowPlayingCommandAppIntent.hpp"

#include "WidgetLogMessages.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace WexloWidgetKitExtension;
using WexFoundation::DeviceKind;
using WexNowPlaying::NowPlayingAppRecord;
using WexNowPlaying::NowPlayingCommand;
using WexNowPlaying::NowPlayingContentItem;
using Predicate = WexUI::BatteriesWidgetDevicesPredicate;

namespace {

// Runs the body and turns its outcome into text, so that a test can compare the error message in
// one line. Completion gives "no error", which the damaged-record test uses to tell any failure
// from success. Something thrown that is not a std::exception passes through.
std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// Derives the fields from the id: "H" gives the identifiers "H" and "H-old" and the name "Name H".
// The kind and the selector bytes stay up to the caller, so they can be made to disagree.
WidgetDeviceEntity pickedEntity(std::string id, DeviceKindAppEnum kind, std::optional<WexBase::Data> selector) {
    WidgetDeviceEntity made;
    made.id = id;
    made.kind = kind;
    made.deviceIdentifiers = {id, id + "-old"};
    made.iconAssetSelectorData = std::move(selector);
    made.iconAssetDataValue = WexBase::Data{1, 2, 3};
    made.iconAssetSystemImageNameValue = "headphones";
    made.displayName = "Name " + id;
    return made;
}

} // namespace

// The defaults matter because a widget that was never configured has to show something: the filter
// is allDevices, and both lists are absent, not empty.
TEST(BatteriesWidgetAppIntent, ANewConfigurationListsEveryDeviceWithoutPercentages) {
    const BatteriesWidgetAppIntent intent;
    EXPECT_EQ(intent.filter.value, WidgetDevicesFilter::allDevices);
    EXPECT_EQ(intent.devices.value, std::nullopt);
    EXPECT_EQ(intent.deviceTypes.value, std::nullopt);
    EXPECT_EQ(intent.showPercentage.value, false);
    EXPECT_EQ(intent.predicate(), Predicate::allDevices());
    // The titles are gathered in parameter order, so one comparison covers the wording of all
    // four.
    const std::vector<std::string> titles{intent.filter.title, intent.devices.title, intent.deviceTypes.title,
                                          intent.showPercentage.title};
    EXPECT_EQ(titles, (std::vector<std::string>{"Selection", "Devices", "Device Types", "Show Percentage"}));
    EXPECT_EQ(BatteriesWidgetAppIntent::title().key, "BATTERIES_WIDGET_TITLE");
    EXPECT_EQ(BatteriesWidgetAppIntent::title().defaultValue, "Batteries");
    EXPECT_FALSE(BatteriesWidgetAppIntent::isDiscoverable);
    // Running a configuration does nothing.
    WidgetTesting::InstalledScriptedProvider installed;
    // A temporary copy is run because intent is const here.
    BatteriesWidgetAppIntent(intent).perform();
    // The scripted provider records what it is asked, so an empty record shows that perform() sent
    // nothing to the helper.
    EXPECT_TRUE(installed.provider->requests.values().empty());
}

// The filter decides which list counts, and the other list is ignored even when filled. If the
// list that counts is absent or empty, the predicate falls back to all devices, so a half-finished
// configuration does not leave the widget blank. For example, byType with no kinds but one picked
// headset gives allDevices.
TEST(BatteriesWidgetAppIntent, PredicateFollowsTheFilterAndOnlyItsOwnList) {
    // The selector bytes say mac although the entity using them is a headset. The later check for
    // DeviceKind::mac can therefore pass only if the selector was read from the bytes and not made
    // from the entity's kind.
    const auto selectorData = WexUI::DeviceAssetSelector{.kind = DeviceKind::mac}.data();
    const auto headset = pickedEntity("H", DeviceKindAppEnum::headset, selectorData);
    const auto bare = pickedEntity("M", DeviceKindAppEnum::mac, std::nullopt);
    using Kinds = std::vector<DeviceKindAppEnum>;
    using Entities = std::vector<WidgetDeviceEntity>;
    struct Case {
        const char* name;
        WidgetDevicesFilter filter;
        std::optional<Kinds> kinds;
        std::optional<Entities> devices;
        Predicate expected;
    };
    // Builds the expected predicate directly from the entities' fields, without calling the
    // intent, so the comparison has an independent side.
    const auto picked = [](const Entities& entities) {
        std::vector<WexUI::BatteriesWidgetDevice> devices;
        for (const auto& entity : entities) {
            // fromData also accepts absent bytes and still gives a selector, so an entity without
            // selector data goes through the same path.
            devices.emplace_back(entity.id, deviceKind(entity.kind), entity.deviceIdentifiers,
                                 WexUI::DeviceAssetSelector::fromData(entity.iconAssetSelectorData), entity.displayName);
        }
        return Predicate::specificDevices(devices);
    };
    // Repeats fall away in both lists: mac, headset, mac equals the predicate of mac and headset,
    // and the same entity picked twice equals one device. Naming every kind stays a deviceKinds
    // predicate with five kinds and does not collapse into allDevices.
    const Case cases[] = {
        {"all devices, lists filled", WidgetDevicesFilter::allDevices, Kinds{DeviceKindAppEnum::mac}, Entities{headset}, Predicate::allDevices()},
        {"by type, absent", WidgetDevicesFilter::byType, std::nullopt, Entities{headset}, Predicate::allDevices()},
        {"by type, empty", WidgetDevicesFilter::byType, Kinds{}, std::nullopt, Predicate::allDevices()},
        {"by type, mac headset mac", WidgetDevicesFilter::byType,
         Kinds{DeviceKindAppEnum::mac, DeviceKindAppEnum::headset, DeviceKindAppEnum::mac}, Entities{headset},
         Predicate::deviceKinds({DeviceKind::mac, DeviceKind::headset})},
        {"by type, headset", WidgetDevicesFilter::byType, Kinds{DeviceKindAppEnum::headset}, std::nullopt,
         Predicate::deviceKinds({DeviceKind::headset})},
        {"by type, every kind", WidgetDevicesFilter::byType, platform::intents::allCases<DeviceKindAppEnum>(), std::nullopt,
         Predicate::deviceKinds({DeviceKind::headset, DeviceKind::mobile, DeviceKind::accessory, DeviceKind::host, DeviceKind::mac})},
        {"specific, absent", WidgetDevicesFilter::specificDevices, Kinds{DeviceKindAppEnum::mac}, std::nullopt, Predicate::allDevices()},
        {"specific, empty", WidgetDevicesFilter::specificDevices, std::nullopt, Entities{}, Predicate::allDevices()},
        {"specific, two, kinds ignored", WidgetDevicesFilter::specificDevices, Kinds{DeviceKindAppEnum::mac}, Entities{headset, bare},
         picked({headset, bare})},
        {"specific, without selector data", WidgetDevicesFilter::specificDevices, std::nullopt, Entities{bare, bare}, picked({bare})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh intent for each case keeps one case's lists from reaching the next. Both lists
        // are set even where the filter ignores one, as that is what the case checks.
        BatteriesWidgetAppIntent intent;
        intent.filter.value = c.filter;
        intent.deviceTypes.value = c.kinds;
        intent.devices.value = c.devices;
        EXPECT_EQ(intent.predicate(), c.expected);
    }

    // A chosen device keeps its identifiers, name and selector; an entity
    // without selector data gets the selector of no data.
    BatteriesWidgetAppIntent intent;
    intent.filter.value = WidgetDevicesFilter::specificDevices;
    intent.devices.value = Entities{headset, bare};
    // The predicate is kept in a variable because chosen below refers into it.
    const auto predicate = intent.predicate();
    const auto& chosen = std::get<Predicate::SpecificDevices>(predicate.value()).devices;
    // Stops the test on a wrong count, since the lines below index both devices.
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].identifiers(), (std::set<std::string>{"H", "H-old"}));
    EXPECT_EQ(chosen[0].name(), "Name H");
    EXPECT_EQ(chosen[0].iconAssetSelector().kind, DeviceKind::mac);
    EXPECT_EQ(chosen[1].iconAssetSelector(), WexUI::DeviceAssetSelector::fromData(std::nullopt));
    EXPECT_EQ(chosen[1].kind(), DeviceKind::mac);
}

// The summary depends on the family and the filter alone. The percentage switch comes first where
// the family allows it, then the filter, then the list that the filter uses, if it uses one.
TEST(BatteriesWidgetAppIntent, SummaryOffersPercentagesOnlyInSmallMediumAndExtraLarge) {
    using Names = std::vector<std::string_view>;
    struct Case {
        WidgetFamily family;
        WidgetDevicesFilter filter;
        Names expected;
    };
    // Large has no percentage switch although the sizes on both sides of it do, so the rule cannot
    // be written as a size limit. The portrait extra large follows large here and not
    // systemExtraLarge. By type at medium gives showPercentage, filter, deviceTypes, while the
    // same filter at large drops the first.
    const Case cases[] = {
        {WidgetFamily::systemSmall, WidgetDevicesFilter::specificDevices, {"showPercentage", "filter", "devices"}},
        {WidgetFamily::systemMedium, WidgetDevicesFilter::byType, {"showPercentage", "filter", "deviceTypes"}},
        {WidgetFamily::systemExtraLarge, WidgetDevicesFilter::allDevices, {"showPercentage", "filter"}},
        {WidgetFamily::systemLarge, WidgetDevicesFilter::byType, {"filter", "deviceTypes"}},
        {WidgetFamily::systemLarge, WidgetDevicesFilter::specificDevices, {"filter", "devices"}},
        {WidgetFamily::systemLarge, WidgetDevicesFilter::allDevices, {"filter"}},
        {WidgetFamily::systemExtraLargePortrait, WidgetDevicesFilter::allDevices, {"filter"}},
        {WidgetFamily::accessoryCircular, WidgetDevicesFilter::specificDevices, {"filter", "devices"}},
    };
    for (const auto& c : cases) {
        // The cases have no names, so the message gives the family and filter of the one that
        // failed.
        EXPECT_EQ(BatteriesWidgetAppIntent::parameterSummary(c.family, c.filter), c.expected)
            << description(c.family) << " " << description(c.filter);
    }
}

// The host's pickers follow the summary: no percentage switch when large.
TEST(BatteriesWidgetAppIntent, TheHostOffersThePickersTheFamilyAllows) {
    // Collects the titles in the order the host offers them, so the checks cover the order as well
    // as the choice.
    const auto names = [](WidgetFamily family) {
        std::vector<std::string> result;
        for (const auto& parameter : widgetEnumParameters("BatteriesWidget", family)) result.push_back(parameter.title);
        return result;
    };
    // The device and device type lists do not show up here, although the summary can name them.
    // The switch comes before the selection, as in the summary.
    EXPECT_EQ(names(WidgetFamily::systemMedium), (std::vector<std::string>{"Show Percentage", "Selection"}));
    EXPECT_EQ(names(WidgetFamily::systemLarge), (std::vector<std::string>{"Selection"}));
    std::vector<std::string> nowPlaying;
    // Large is the family that loses a picker for batteries, whereas Now Playing keeps both of its
    // pickers there.
    for (const auto& parameter : widgetEnumParameters("NowPlayingWidget", WidgetFamily::systemLarge)) nowPlaying.push_back(parameter.title);
    EXPECT_EQ(nowPlaying, (std::vector<std::string>{"Background", "Skip Interval"}));
}

// The description uses the raw values, so skip15Seconds appears as 15. The text is compared
// exactly, including the missing space after "skipInterval:".
TEST(NowPlayingWidgetAppIntent, DefaultsAndDescriptions) {
    const NowPlayingWidgetAppIntent defaults;
    EXPECT_EQ(defaults.backgroundStyle, NowPlayingWidgetBackgroundStyleAppEnum::artwork);
    EXPECT_EQ(defaults.skipInterval, NowPlayingSkipIntervalPreferenceAppEnum::skip15Seconds);
    EXPECT_EQ(defaults.description(), "(backgroundStyle: artwork, skipInterval:15)");
    const NowPlayingWidgetAppIntent chosen{NowPlayingWidgetBackgroundStyleAppEnum::system, NowPlayingSkipIntervalPreferenceAppEnum::skip30Seconds};
    EXPECT_EQ(chosen.description(), "(backgroundStyle: system, skipInterval:30)");
    // The fallback is not the same as a new configuration: it skips 30 seconds, where the default
    // skips 15. Code that swaps one for the other changes what the buttons do.
    EXPECT_EQ(NowPlayingWidgetAppIntent::fallbackConfiguration().description(), "(backgroundStyle: artwork, skipInterval:30)");
    EXPECT_EQ(NowPlayingWidgetAppIntent::title().key, "NOWPLAYING_WIDGET_TITLE");
    EXPECT_EQ(NowPlayingWidgetAppIntent::title().defaultValue, "Now Playing");
}

// Googletest makes a new fixture for each test, so a failure or launcher state set on one test's
// provider does not carry over to the next. The recorder is declared first, so it is in place
// before the provider and goes away after it.
class ButtonIntents : public ::testing::Test {
protected:
    LogRecorder log{"ModernWidget"};
    WidgetTesting::InstalledScriptedProvider installed;
};

TEST_F(ButtonIntents, EachAsksTheHelperWithTheDecodedRecordAndLogsOneLine) {
    // The identifier and the path name different applications, so the request text shows that both
    // are passed on as given and that neither is worked out from the other.
    const auto record = NowPlayingAppRecord::make("org.ex.Player", "Player", "/elsewhere/org.ex.Other.desktop", WexBase::Date{});
    NowPlayingAppLaunchAppIntent(record).perform();
    PlayContentItemAppIntent(NowPlayingContentItem{.id = "album-1"}).perform();
    // Clears the reply that the authorization intent will fetch. Its perform() must take an absent
    // state as a normal answer and not throw.
    installed.provider->launcherState.reset();
    // No launcher state is no failure.
    RequestMusicAuthorizationAppIntent().perform();
    // The requests are recorded in call order, one per intent. The three performs above must
    // therefore stay in this order.
    EXPECT_EQ(installed.provider->requests.values(),
              (std::vector<std::string>{"nowPlayingLaunchApp org.ex.Player /elsewhere/org.ex.Other.desktop",
                                        "nowPlayingPlayContentItem album-1", "nowPlayingFetchWidgetLauncherState true 0 true"}));
    // The launch line names the application's identifier but not its path, while the play line
    // names the item's id.
    EXPECT_EQ(WidgetTesting::widgetMessages(log),
              (std::vector<std::string>{"NowPlayingAppLaunchAppIntent.perform with org.ex.Player",
                                        "PlayContentItemAppIntent.perform with album-1", "RequestMusicAuthorizationAppIntent.perform"}));
    EXPECT_EQ(NowPlayingAppLaunchAppIntent().app.title, "App");
    EXPECT_EQ(PlayContentItemAppIntent().item.title, "Content Item");
    EXPECT_EQ(NowPlayingAppLaunchAppIntent::title, "Launch Now Playing App");
    EXPECT_EQ(PlayContentItemAppIntent::title, "Play Content Item");
    EXPECT_EQ(RequestMusicAuthorizationAppIntent::title, "Request Music Authorization");
}

// The first line is logged before the request, so it is there even when the helper fails. The
// error line follows, and then the same error reaches the caller: logging must not swallow it.
TEST_F(ButtonIntents, AFailingHelperAddsAnErrorLineAndTheErrorPassesOn) {
    // From here on the provider's calls fail with this text, which is then expected both in the
    // caught errors and in the log.
    installed.provider->failure = "helper gone";
    const auto record = NowPlayingAppRecord::make("org.ex.Player", "Player", "/p", WexBase::Date{});
    EXPECT_EQ(failureOf([&] { NowPlayingAppLaunchAppIntent(record).perform(); }), "helper gone");
    EXPECT_EQ(failureOf([] { PlayContentItemAppIntent(NowPlayingContentItem{.id = "i"}).perform(); }), "helper gone");
    EXPECT_EQ(failureOf([] { RequestMusicAuthorizationAppIntent().perform(); }), "helper gone");
    const auto& mark = WidgetTesting::kErrorMark;
    // Three intents give six lines, each plain line directly followed by its marked one.
    EXPECT_EQ(WidgetTesting::widgetMessages(log),
              (std::vector<std::string>{"NowPlayingAppLaunchAppIntent.perform with org.ex.Player",
                                        mark + "NowPlayingAppLaunchAppIntent.perform error: helper gone",
                                        "PlayContentItemAppIntent.perform with i", mark + "PlayContentItemAppIntent.perform error: helper gone",
                                        "RequestMusicAuthorizationAppIntent.perform",
                                        mark + "RequestMusicAuthorizationAppIntent.perform error: helper gone"}));
}

// Decoding comes before logging and before the request. With a bad record, perform() therefore
// throws without leaving a line, which sets this failure apart from that of an unreachable helper.
TEST_F(ButtonIntents, ADamagedRecordFailsWithoutALineOrARequest) {
    // This is a well-formed payload of another type. It gets past the Base64 step and must be
    // refused when the record is read from it.
    const auto foreign = IntentPayload::encode(NowPlayingCommand::play());
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::string error;
    };
    // An empty expected error means that any failure will do, as the message for a foreign list is
    // not fixed here. Text over the size limit reports the same error as bad Base64: the limit is
    // 65536, so the case uses 65537 letters.
    const Case cases[] = {
        {"absent", std::nullopt, IntentPayload::kMissing},
        {"bad Base64", "no base64 here", IntentPayload::kNotBase64},
        {"64 KiB and one byte", std::string(IntentPayload::kMaximumTextSize + 1, 'A'), IntentPayload::kNotBase64},
        {"a foreign property list", foreign, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NowPlayingAppLaunchAppIntent launch;
        // The parameter is given a value here even when its text is absent. The checks after the
        // loop cover the other case, a parameter with no value at all.
        launch.app.value.emplace().encoded = c.text;
        PlayContentItemAppIntent play;
        play.item.value.emplace().encoded = c.text;
        // The same text goes to both intents, which must fail alike because they share the payload
        // rules.
        for (const auto& error : {failureOf([&] { launch.perform(); }), failureOf([&] { play.perform(); })}) {
            if (c.error.empty()) {
                EXPECT_NE(error, "no error");
            } else {
                EXPECT_EQ(error, c.error);
            }
        }
    }
    // An intent made without its record fails the same way.
    EXPECT_EQ(failureOf([] { NowPlayingAppLaunchAppIntent().perform(); }), IntentPayload::kMissing);
    EXPECT_EQ(failureOf([] { PlayContentItemAppIntent().perform(); }), IntentPayload::kMissing);
    // The provider and the log have been collecting since the start of the test, so these two
    // checks cover every perform above.
    EXPECT_TRUE(installed.provider->requests.values().empty());
    EXPECT_TRUE(WidgetTesting::widgetMessages(log).empty());
}

// The expected state is worked out without asking the helper: a static function takes the command
// and the last snapshot. An empty result means that the command says nothing about the state to
// expect.
TEST(SendNowPlayingCommandAppIntent, OverrideComesFromTheCommandAndTheSnapshotOnly) {
    using State = std::optional<WexNowPlaying::MRPlaybackState>;
    WexNowPlaying::PlaybackSnapshot playingSnapshot;
    playingSnapshot.state = 1;
    auto pausedSnapshot = playingSnapshot;
    pausedSnapshot.state = 2;
    // Columns: snapshot playing, paused, absent (an unreadable one reads as absent).
    struct Row {
        int command;
        State playing, paused, absent;
    };
    // Commands 0, 1 and 3 give a fixed state whatever the snapshot says. Command 2 flips it: 1
    // becomes 2, 2 becomes 1, and without a snapshot there is nothing to flip, so the result is
    // empty. Commands 4, 5 and 7 never give a state.
    const Row rows[] = {
        {0, 1, 1, 1}, {1, 2, 2, 2}, {2, 2, 1, std::nullopt}, {3, 2, 2, 2},
        {4, std::nullopt, std::nullopt, std::nullopt}, {5, std::nullopt, std::nullopt, std::nullopt},
        {7, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        // Each row starts from the same command and replaces only its id, so the differences
        // between rows come from the id alone.
        auto command = NowPlayingCommand::play();
        command.id = WexNowPlaying::MRMediaRemoteCommand{row.command};
        SCOPED_TRACE(row.command);
        EXPECT_EQ(SendNowPlayingCommandAppIntent::expectedState(command, playingSnapshot), row.playing);
        EXPECT_EQ(SendNowPlayingCommandAppIntent::expectedState(command, pausedSnapshot), row.paused);
        EXPECT_EQ(SendNowPlayingCommandAppIntent::expectedState(command, std::nullopt), row.absent);
    }
}
