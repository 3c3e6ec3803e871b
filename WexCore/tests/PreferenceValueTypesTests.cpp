// The preference enumerations as stored values, the widget sizes' one-key
// form and the action registry.

#include "WexCore/HostSwap/HostSwapTransportType.hpp"
#include "WexCore/Preferences/ActionHUDTriggerEvent.hpp"
#include "WexCore/Preferences/ActionRegistry.hpp"
#include "WexCore/Preferences/DashboardStatusItemBehavior.hpp"
#include "WexCore/Preferences/DashboardStatusItemIconStyle.hpp"
#include "WexCore/Preferences/NowPlayingHUDStyle.hpp"
#include "WexCore/Preferences/NowPlayingSkipInterval.hpp"
#include "WexCore/Preferences/PlatterPosition.hpp"
#include "WexCore/Preferences/ProxCardAppearance.hpp"
#include "WexCore/Preferences/WidgetFamilySurrogate.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace WexCore;
using WexFoundation::SettingsKeyValue;
using WexFoundation::Value;

namespace {

// Whether each stored object reads as a value of E.
template <class E>
bool reads(const Value& stored) {
    // Only the presence of a result counts here, so a stored value that read as the wrong case
    // would still pass. The accepted values are therefore compared with their exact cases further
    // down.
    return SettingsKeyValue<E>::read(stored).has_value();
}

// Builds a dictionary value from key and value pairs. An empty list gives an empty record, which
// is the form a widget size's payload takes below.
Value record(std::initializer_list<std::pair<std::string, Value>> members) {
    Value::Dictionary dictionary;
    for (const auto& [key, value] : members) dictionary.set(key, value);
    return Value(std::move(dictionary));
}

} // namespace

TEST(PreferenceValueTypes, StoredObjectsOfTheWrongKindOrValueReadAsNothing) {
    EXPECT_FALSE(reads<DashboardStatusItemBehavior>(Value(std::int64_t{2})));
    EXPECT_FALSE(reads<DashboardStatusItemIconStyle>(Value(std::int64_t{6})));
    EXPECT_FALSE(reads<NowPlayingSkipInterval>(Value(std::int64_t{20})));
    // Intervals are stored as their length in seconds, not as a case index: 0 and 1 are refused
    // although they would be plausible indexes, while 15 reads as skip15Seconds.
    EXPECT_FALSE(reads<NowPlayingSkipInterval>(Value(std::int64_t{0})));
    EXPECT_FALSE(reads<NowPlayingSkipInterval>(Value(std::int64_t{1})));
    EXPECT_FALSE(reads<PlatterPosition>(Value(std::int64_t{3})));
    EXPECT_FALSE(reads<HostSwapTransportType>(Value(std::int64_t{2})));
    // The kind of the stored object must match too. A string "1" is not converted to the integer
    // an icon style is stored as, just as an integer 0 is no HUD style.
    EXPECT_FALSE(reads<DashboardStatusItemIconStyle>(Value(std::string("1"))));
    EXPECT_FALSE(reads<ProxCardAppearance>(Value(1.0)));
    EXPECT_FALSE(reads<NowPlayingHUDStyle>(Value(std::int64_t{0})));
    EXPECT_FALSE(reads<ActionHUDTriggerEvent>(Value(std::int64_t{8})));
    // Raw strings are matched with their case: "HostSwap" reads as nothing, while "hostSwap" below
    // reads as the event.
    EXPECT_FALSE(reads<ActionHUDTriggerEvent>(Value(std::string("HostSwap"))));

    EXPECT_EQ(SettingsKeyValue<NowPlayingSkipInterval>::read(Value(std::int64_t{15})), NowPlayingSkipInterval::skip15Seconds);
    EXPECT_EQ(SettingsKeyValue<PlatterPosition>::read(Value(std::int64_t{1})), PlatterPosition::left);
    EXPECT_EQ(SettingsKeyValue<NowPlayingHUDStyle>::read(Value(std::string("large"))), NowPlayingHUDStyle::large);
    EXPECT_EQ(SettingsKeyValue<ActionHUDTriggerEvent>::read(Value(std::string("hostSwap"))), ActionHUDTriggerEvent::hostSwap);
    // Writing is checked against the literal number, because these numbers are already in users'
    // settings if a case is ever reordered or inserted.
    EXPECT_EQ(*SettingsKeyValue<DashboardStatusItemIconStyle>::representation(DashboardStatusItemIconStyle::appClassic),
              Value(std::int64_t{5}));
    EXPECT_EQ(*SettingsKeyValue<HostSwapTransportType>::representation(HostSwapTransportType::bluetooth),
              Value(std::int64_t{1}));
}

TEST(PreferenceValueTypes, ActionHUDEventsListOnlyConfigurableOnesWithTheirPriorities) {
    const auto& all = ActionHUDTriggerEvents::allCases();
    // The count and the two positions below pin both the content and the order of the list. With
    // 11 entries, index 10 makes brightness the last one.
    EXPECT_EQ(all.size(), 11u);
    // These three are real enumeration values but stay out of allCases(). They still have to
    // answer a description request, and do so with a fixed marker string instead of a label.
    for (const auto excluded : {ActionHUDTriggerEvent::shortcutInvocation, ActionHUDTriggerEvent::lowBatteryAlert,
                                ActionHUDTriggerEvent::chargedBatteryAlert}) {
        EXPECT_EQ(std::count(all.begin(), all.end(), excluded), 0);
        EXPECT_FALSE(ActionHUDTriggerEvents::isConfigurable(excluded));
        EXPECT_EQ(ActionHUDTriggerEvents::localizedShortDescription(excluded), "DNT-notConfigurable");
    }
    EXPECT_EQ(all[3], ActionHUDTriggerEvent::audioInputLock);
    EXPECT_EQ(all[10], ActionHUDTriggerEvent::brightness);
    EXPECT_EQ(ActionHUDTriggerEvents::localizedShortDescription(ActionHUDTriggerEvent::headsetTriggered),
              "ZorPods Max wakes up");
    EXPECT_EQ(ActionHUDTriggerEvents::priority(ActionHUDTriggerEvent::hostSwap), ActionHUDTriggerEvents::barrierPriority);
    EXPECT_EQ(ActionHUDTriggerEvents::priority(ActionHUDTriggerEvent::volume), 0);
    int needingSystemHUD = 0;
    // This walks the traits table, not allCases(), so events left out of the configurable list are
    // counted as well. Each true result adds 1 to the sum.
    for (const auto& entry : WexFoundation::EnumTraits<ActionHUDTriggerEvent>::cases) {
        needingSystemHUD += ActionHUDTriggerEvents::requiresSystemHUDActivationWhenDisabled(entry.value);
    }
    EXPECT_EQ(needingSystemHUD, 2);
    EXPECT_TRUE(ActionHUDTriggerEvents::requiresSystemHUDActivationWhenDisabled(ActionHUDTriggerEvent::brightness));
    // The hash is that of the event's raw string, so it does not depend on the numeric position of
    // the case in the enumeration.
    EXPECT_EQ(std::hash<ActionHUDTriggerEvent>{}(ActionHUDTriggerEvent::nowPlaying),
              std::hash<std::string_view>{}("nowPlaying"));
    // Keyed form: the raw string; a string naming no case is corrupted data.
    EXPECT_EQ(WexFoundation::Coding::toValue(ActionHUDTriggerEvent::spatialAudioMode), Value(std::string("spatialAudioMode")));
    // An unknown string is an error in this form, whereas SettingsKeyValue::read reports it by
    // returning an empty optional.
    EXPECT_THROW(WexFoundation::Coding::fromValue<ActionHUDTriggerEvent>(Value(std::string("mute"))),
                 WexFoundation::Coding::DecodingError);
}

TEST(PreferenceValueTypes, SkipIntervalPlaceholderAndAppearanceText) {
    // The placeholder has to be a real case, since a zero interval does not read as any value.
    EXPECT_EQ(WexFoundation::ProvidesEmptyPlaceholder<NowPlayingSkipInterval>::emptyPlaceholder(),
              NowPlayingSkipInterval::skip30Seconds);
    EXPECT_EQ(description(ProxCardAppearance::dark), "Dark");
    EXPECT_EQ(WexFoundation::Coding::toValue(NowPlayingSkipInterval::skip30Seconds), Value(std::int64_t{30}));
}

TEST(WidgetFamilySurrogate, EachSizeRoundTripsAsOneEmptyRecord) {
    for (const auto family : WidgetFamilies::allCases()) {
        const Value coded = WexFoundation::Coding::toValue(family);
        // A failed size check ends the test at once, before the record is decoded again. The one
        // key names the size and its value is an empty record.
        ASSERT_EQ(coded.dictionaryValue()->size(), 1u);
        EXPECT_EQ(WexFoundation::Coding::fromValue<WidgetFamilySurrogate>(coded), family);
    }
    // A round trip alone would pass with whatever key both directions agreed on, so the literal
    // layout is pinned once: large becomes a record whose single key "large" holds an empty
    // record.
    EXPECT_EQ(WexFoundation::Coding::toValue(WidgetFamilySurrogate::large), record({{"large", record({})}}));
}

TEST(WidgetFamilySurrogate, DecodingNeedsExactlyOneSizeKeyHoldingARecord) {
    struct Case {
        const char* name;
        Value coded;
        // An empty optional means that decoding must throw.
        std::optional<WidgetFamilySurrogate> expected;
    };
    // Only keys that name a size are counted. "medium" with "tiny" has one such key and decodes,
    // "small" with "large" has two and fails, and an empty record has none and fails.
    const Case cases[] = {
        {"no key", record({}), std::nullopt},
        {"two sizes", record({{"small", record({})}, {"large", record({})}}), std::nullopt},
        {"foreign key ignored", record({{"medium", record({})}, {"tiny", Value(true)}}), WidgetFamilySurrogate::medium},
        {"size not a record", record({{"medium", Value(std::int64_t{1})}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(WexFoundation::Coding::fromValue<WidgetFamilySurrogate>(c.coded), *c.expected);
            continue;
        }
        try {
            (void)WexFoundation::Coding::fromValue<WidgetFamilySurrogate>(c.coded);
            // Reached only when decoding returned normally, which would otherwise let a bad record
            // pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const WexFoundation::Coding::DecodingError& error) {
            // Here exactly one size key is present and its content is at fault, so the message
            // about the number of keys is not expected. The error type alone is checked.
            if (std::string(c.name) != "size not a record") {
                EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
            }
        }
    }
}

TEST(WidgetFamilySurrogate, NamesAndLabels) {
    EXPECT_EQ(WidgetFamilies::galleryAssetNamespace(WidgetFamilySurrogate::extraLargePortrait), "extra large portrait");
    EXPECT_EQ(WidgetFamilies::symbolName(WidgetFamilySurrogate::extraLargePortrait), "p.square.fill");
    // The letter is not simply the first one of the name: the portrait size is shown as "P".
    EXPECT_EQ(WidgetFamilies::localizedSingleLetterDescription(WidgetFamilySurrogate::extraLargePortrait), "P");
    EXPECT_EQ(WidgetFamilies::localizedDescription(WidgetFamilySurrogate::extraLarge), "Extra Large");
}

namespace {

// A do-nothing action whose identifier can be chosen freely, so that two separate objects can
// claim the same one.
struct NamedAction : Action {
    explicit NamedAction(std::string id) : id(std::move(id)) {}
    std::string identifier() const override { return id; }
    std::string title() const override { return id; }
    void perform(ActionContext&, std::stop_token) override {}
    std::string id;
};

} // namespace

TEST(ActionRegistry, LastRegistrationWinsAndLookupsAreExact) {
    auto queue = std::make_shared<platform::dispatch::DispatchQueue>("main");
    auto scope = platform::dispatch::mainQueueInstance().install(queue);
    // The registry is used on the queue installed as the main queue. sync() returns only after the
    // block has run, so the expectations are finished before the test ends.
    platform::dispatch::mainQueue().sync([] {
        ActionRegistry registry;
        EXPECT_EQ(registry.action("ShowProxCard"), nullptr);
        auto first = std::make_shared<NamedAction>("ToggleMicInput");
        auto second = std::make_shared<NamedAction>("ToggleMicInput");
        registry.registerAction(first);
        registry.registerAction(second);
        // Both actions have equal identifiers and titles, so the comparison is by pointer: it
        // tells which of the two objects the registry holds.
        EXPECT_EQ(registry.action("ToggleMicInput"), second);
        EXPECT_EQ(registry.action("togglemicinput"), nullptr);
        // NamedAction does not override this, so the answer is the one Action itself gives.
        EXPECT_TRUE(second->shouldFlashMenuBarIcon());
    });
}
