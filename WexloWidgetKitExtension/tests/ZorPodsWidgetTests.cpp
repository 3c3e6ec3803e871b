// The headset widget against the fake helper on a private session bus: its
// intents (values, descriptions, the listening-mode change and its log
// lines), the timeline (the helper's entry, the fallback on none, an error
// or silence until the deadline, the inbox laid over a live entry of the
// same headset, what is recorded as last displayed), the fallback headset,
// the display store and the root view's values.

#include "WexloWidgetKitExtension/Host/WidgetEnumParameter.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHost.hpp"
#include "WexloWidgetKitExtension/Intents/ChangeListeningModeAppIntent.hpp"
#include "WexloWidgetKitExtension/RootViews/WidgetRootView.hpp"
#include "WexloWidgetKitExtension/Service/DefaultAppIntentsServiceProvider.hpp"
#include "WexloWidgetKitExtension/Timelines/ZorPodsWidgetKitTimelineProvider.hpp"

#include "WexUI/TestSupport/FakeHelper.hpp"
#include "WexUI/WexUILog.hpp"
#include "WexUI/Widgets/ZorPodsWidgetDisplayStore.hpp"
#include "WexUI/Widgets/ZorPodsWidgetFallbackDeviceResolver.hpp"
#include "WexCore/Previews/PreviewDevices.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Localization/LocalizedStringTable.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"
#include "WidgetLogMessages.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace WexloWidgetKitExtension;
using namespace std::chrono_literals;
using WexFoundation::Device;
using WexFoundation::ListeningMode;
using WexUI::FakeHelper;
using WexUI::ZorPodsWidgetEntryV2;

// Named: the tests are compiled in one unity file.
namespace HeadsetWidgetTesting {

// The timeline provider's fixed now and the start of the inbox's wall clock. A fallback entry
// carries exactly this date.
const WexBase::Date kEntryNow = WexBase::Date::fromUnixTime(1767265170);

// The fake helper is served here, and the service provider and the host are both pointed here. All
// three must use the same address, or the calls would not reach the fake.
platform::xpc::BusServiceAddress headsetHelperAddress() {
    return platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier("Wexlo.HeadsetWidgetTestHelper"));
}

// Built at the first call and shared by the tests of the process. Initialisation of a local static
// is thread-safe, so the first call may come from any thread.
std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge() {
    static const auto made = WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider());
    return made;
}

// Callers vary the id and address, which decide whether two records are the same headset. The
// connection and the battery give the fallback something visible to redact.
Device headset(std::string id, WexBase::Data address, std::string name = "Headset") {
    Device device;
    device.id = std::move(id);
    device.address = std::move(address);
    device.name = std::move(name);
    device.isConnectedToHost = true;
    device.batteries = {WexFoundation::Battery(WexFoundation::Battery::Position::leftBud, 0.8, false)};
    return device;
}

// Dated a minute before kEntryNow, so an entry that came from the helper can be told by its date
// from a fallback made here. The null pointer is the entry's bundle.
ZorPodsWidgetEntryV2 liveEntry(Device device, std::optional<bool> interactive = std::nullopt, bool placeholder = false) {
    return {kEntryNow.addingTimeInterval(-60), WexUI::DeviceViewModel(std::move(device)), nullptr, placeholder, interactive};
}

// A registry that also has a favourite record.
class RegistryWithFavorite : public FakeDeviceDescriptionsStorageManager {
public:
    std::optional<WexFoundation::DeviceDescription> favorite;
    std::optional<WexFoundation::DeviceDescription> favoriteDevice() const override { return favorite; }
};

// Runs the widget's real provider, inbox and display store in this process, with only the helper
// and the registry faked. They are installed as the shared instances because the intents and the
// timeline provider are created without being handed them.
class HeadsetWidget : public ::testing::Test {
protected:
    // The members are complete before this body runs, so the service provider already exists when
    // the bus comes up. The bus must start before the helper can be served on it, and both come
    // before the provider is installed for use.
    HeadsetWidget() {
        bus_.emplace(folder_.path(), "");
        fake->serve(headsetHelperAddress());
        providerInstallation.emplace(AppIntentsServiceConsumer::installedProvider().install(provider));
        inboxInstallation.emplace(ZorPodsWidgetDeviceInbox::sharedInstance().install(inbox));
        storeInstallation.emplace(WexUI::ZorPodsWidgetDisplayStore::sharedInstance().install(displayStore));
    }
    // Taken down from the user to the used: first the installed provider and the fixture's pointer
    // to it, then the helper, and last the bus they talk over.
    ~HeadsetWidget() override {
        providerInstallation.reset();
        provider.reset();
        fake->stopServing();
        bus_->stop();
    }

    // The timeline's one entry, checked for its policy.
    ZorPodsWidgetKitEntryWrapper timelineEntry(const ZorPodsWidgetAppIntent& configuration = {}) {
        const auto timeline = timelines.timeline(configuration, WidgetFamily::systemMedium);
        EXPECT_EQ(timeline.entries.size(), 1u);
        EXPECT_EQ(timeline.policy, TimelineReloadPolicy::never());
        // The EXPECT on the size lets the test go on, so at() is used: it throws on an empty list
        // where indexing would be undefined.
        return timeline.entries.at(0);
    }

    // Declared first and so destroyed last: the bus and the suite below both use this folder.
    WexTesting::TemporaryFolder folder_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    // Drives the service provider's client queue, so the deadline for a silent helper passes when
    // a test advances it and not by real waiting.
    platform::dispatch::ManualClock clock;
    // Seconds since the reference date: whole, so that 5.0 s of age is exact.
    std::atomic<double> wallTime{kEntryNow.secondsSinceReferenceDate};
    std::shared_ptr<FakeHelper> fake = std::make_shared<FakeHelper>();
    std::shared_ptr<RegistryWithFavorite> registry = std::make_shared<RegistryWithFavorite>();
    std::shared_ptr<platform::defaults::Defaults> suite = platform::defaults::Defaults::open("group.headset", folder_.path());
    // The lambda reads wallTime at each call. A test therefore ages a stored entry by assigning a
    // later time after store().
    std::shared_ptr<ZorPodsWidgetDeviceInbox> inbox = std::make_shared<ZorPodsWidgetDeviceInbox>(ZorPodsWidgetDeviceInbox::Options{
        *suite, [this] { return WexBase::Date{wallTime.load()}; }});
    std::shared_ptr<WexUI::ZorPodsWidgetDisplayStore> displayStore = std::make_shared<WexUI::ZorPodsWidgetDisplayStore>(*suite);
    // The helper counts as enabled, so a fallback in these tests comes from what the helper
    // answered or failed to answer, not from its being switched off.
    std::shared_ptr<DefaultAppIntentsServiceProvider> provider =
        std::make_shared<DefaultAppIntentsServiceProvider>(DefaultAppIntentsServiceProvider::Options{
            .isHelperAppEnabled = [] { return true; },
            .deviceDescriptions = registry,
            .inbox = inbox,
            .clientQueue = platform::dispatch::DispatchQueue("main", {.clock = &clock}),
            .actions = {.service = headsetHelperAddress()},
            .knowledge = knowledge()});
    // The three overrides are declared after the objects they install, so whichever is still in
    // place when the members are destroyed goes before its object does.
    std::optional<WexBase::SharedInstance<AppIntentsServiceProvider>::ScopedOverride> providerInstallation;
    std::optional<WexBase::SharedInstance<ZorPodsWidgetDeviceInbox>::ScopedOverride> inboxInstallation;
    std::optional<WexBase::SharedInstance<WexUI::ZorPodsWidgetDisplayStore>::ScopedOverride> storeInstallation;
    // Its clock is fixed and separate from wallTime: moving wallTime changes the inbox entry's age
    // but not the date of a fallback entry.
    ZorPodsWidgetKitTimelineProvider timelines{[] { return kEntryNow; }};
};

} // namespace HeadsetWidgetTesting

using namespace HeadsetWidgetTesting;

TEST(HeadsetWidgetIntents, ValuesTitlesAndDescriptions) {
    struct RawCase {
        std::int64_t raw;
        std::optional<ListeningModeAppEnum> mode;
        std::optional<ListeningMode> deviceMode;
        const char* key;
    };
    // 4 and -1 are the first values outside either end of the range. They must give no mode rather
    // than be clamped to a neighbour.
    const RawCase cases[] = {
        {0, ListeningModeAppEnum::normal, ListeningMode::normal, "LISTENING_MODE_NORMAL"},
        {1, ListeningModeAppEnum::noiseCancellation, ListeningMode::noiseCancellation, "LISTENING_MODE_ANC"},
        {2, ListeningModeAppEnum::transparency, ListeningMode::transparency, "LISTENING_MODE_TRANSPARENCY"},
        {3, ListeningModeAppEnum::adaptive, ListeningMode::adaptive, "LISTENING_MODE_ADAPTIVE"},
        {4, std::nullopt, std::nullopt, nullptr},
        {-1, std::nullopt, std::nullopt, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.raw);
        const auto mode = ListeningModeAppEnumInfo::fromRawValue(test.raw);
        EXPECT_EQ(mode, test.mode);
        // The two values out of range end here, as the checks below dereference the mode.
        if (!mode) continue;
        EXPECT_EQ(ListeningModeAppEnumInfo::rawValue(*mode), test.raw);
        // Both directions are checked, so a pair swapped in one mapping alone shows up.
        EXPECT_EQ(listeningMode(*mode), *test.deviceMode);
        EXPECT_EQ(listeningModeAppEnum(*test.deviceMode), *mode);
        // Titles are the product table's texts.
        const auto title = ListeningModeAppEnumInfo::title(*mode);
        EXPECT_EQ(title.key, test.key);
        // The expected text is looked up in the table by key instead of being repeated here, so
        // rewording a title does not break this test.
        const auto entry = std::ranges::find_if(WexFoundation::localizedStringEntries(),
                                                [&](const auto& row) { return row.key == test.key; });
        EXPECT_EQ(title.defaultValue, entry->defaultValue);
    }
    EXPECT_EQ(ListeningModeAppEnumInfo::title(ListeningModeAppEnum::normal).localized(),
              WexFoundation::LocalizedStrings::loc_ListeningModeNormal());
    EXPECT_EQ(ListeningModeAppEnumInfo::allCases().size(), 4u);
    EXPECT_EQ(ListeningModeAppEnumInfo::typeDisplayName, "Listening Mode");

    // An unknown key throws at the lookup instead of giving an empty title.
    EXPECT_THROW(WexFoundation::LocalizedStringResource::tableEntry("NO_SUCH_KEY"), std::out_of_range);
    EXPECT_EQ(ZorPodsWidgetAppIntent::title().key, "AIRPODS_WIDGET_TITLE");
    EXPECT_EQ(ZorPodsWidgetAppIntent::title().localized(), WexFoundation::LocalizedStrings::loc_ZorPodsWidgetTitle());
    EXPECT_FALSE(ZorPodsWidgetAppIntent::isDiscoverable);
    EXPECT_FALSE(ChangeListeningModeAppIntent::isDiscoverable);

    struct ControlCase {
        ZorPodsWidgetAppIntent intent;
        const char* description;
        WexUI::ZorPodsWidgetControl control;
    };
    // The first two rows expect the same results: an intent made without arguments has noise
    // cancellation as its control. The description shows the choice's title, not its raw value.
    const ControlCase controls[] = {
        {ZorPodsWidgetAppIntent{}, "(controls: Noise Cancellation)", WexUI::ZorPodsWidgetControl::noiseCancellation},
        {ZorPodsWidgetAppIntent{ZorPodsWidgetControlType::noiseCancellation}, "(controls: Noise Cancellation)",
         WexUI::ZorPodsWidgetControl::noiseCancellation},
        {ZorPodsWidgetAppIntent{ZorPodsWidgetControlType::none}, "(controls: None)", WexUI::ZorPodsWidgetControl::none},
    };
    // Any reported mode will do, normal included. What counts for the buttons is that the headset
    // reports one at all.
    Device reporting;
    reporting.currentListeningMode = WexFoundation::ListeningMode::normal;
    for (const auto& test : controls) {
        SCOPED_TRACE(test.description);
        EXPECT_EQ(test.intent.description(), test.description);
        EXPECT_EQ(test.intent.controls.title, "Controls");
        // The control drawn depends on two things, the configured choice and the headset's
        // reported mode. The extra parentheses keep the commas inside the braces from splitting
        // the macro's arguments.
        EXPECT_EQ((ZorPodsWidgetKitRootView{liveEntry(reporting), test.intent, WidgetFamily::systemSmall}.zorPodsWidgetControl()),
                  test.control);
        // A headset that reports no listening mode (no accessory channel) gets no buttons.
        EXPECT_EQ((ZorPodsWidgetKitRootView{liveEntry(Device{}), test.intent, WidgetFamily::systemSmall}.zorPodsWidgetControl()),
                  WexUI::ZorPodsWidgetControl::none);
        // ...and so its configuration does not offer them.
        EXPECT_EQ(undrawnChoices(WidgetRootView{ZorPodsWidgetKitRootView{liveEntry(Device{}), test.intent, WidgetFamily::systemMedium}}),
                  (std::vector<std::pair<std::string, std::string>>{{"controls", "noiseCancellation"}}));
        EXPECT_TRUE(undrawnChoices(WidgetRootView{ZorPodsWidgetKitRootView{liveEntry(reporting), test.intent, WidgetFamily::systemMedium}}).empty());
    }
    // The host stores every value by raw value, also the one not offered.
    const auto parameters = widgetEnumParameters("ZorPodsWidget");
    // An ASSERT, because the checks below index the first element.
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0].name, "controls");
    EXPECT_EQ(parameters[0].title, "Controls");
    EXPECT_EQ(parameters[0].defaultValue, "noiseCancellation");
    // Compared as an ordered list of raw value and title, so a reordering fails here too.
    EXPECT_EQ(parameters[0].choices, (std::vector<std::pair<std::string, std::string>>{{"noiseCancellation", "Noise Cancellation"},
                                                                                        {"none", "None"}}));
    // Unlike the widget's control, the mode has no default. An intent made without one has nothing
    // to send, and its perform() throws.
    EXPECT_FALSE(ChangeListeningModeAppIntent().mode.value);
    EXPECT_EQ(ChangeListeningModeAppIntent().mode.title, "Listening Mode");
}

// Follows one press from the action the view is given, through perform(), to the helper's call,
// the inbox and the log. The second half does the same for a helper that answers with an error.
TEST_F(HeadsetWidget, AListeningModeButtonSendsItsModeWithoutADevice) {
    LogRecorder log("ModernWidget");
    const ZorPodsWidgetKitAppIntentsActionProvider actions;
    // The number of calls the helper should have received so far. It goes up by one per mode, so a
    // press that sent nothing would leave waitFor() short of its count.
    std::size_t calls = 0;
    for (const auto mode : {ListeningMode::normal, ListeningMode::noiseCancellation, ListeningMode::transparency,
                            ListeningMode::adaptive}) {
        SCOPED_TRACE(WexFoundation::description(mode));
        const auto action = actions.listeningModeAction(mode);
        // Casting to a reference makes an action of another type throw std::bad_cast instead of
        // yielding a null pointer to be dereferenced.
        ASSERT_EQ(dynamic_cast<ChangeListeningModeAppIntent&>(*action).mode.value, listeningModeAppEnum(mode));
        const auto before = WidgetTesting::widgetMessages(log).size();
        action->perform();
        // The helper picks the headset: never the member that names one.
        EXPECT_EQ(fake->calls().waitFor(++calls).back(), "setListeningModeOnCurrentHeadset");
        // Read right after the press: the headset the helper answered with is already in the
        // inbox. The test's wall clock stands still, so the entry cannot grow stale.
        EXPECT_EQ(inbox->retrieveDevice()->currentListeningMode, mode);
        const auto messages = WidgetTesting::widgetMessages(log);
        // Exactly one new line, so a successful press logs no error.
        ASSERT_EQ(messages.size(), before + 1);
        EXPECT_EQ(messages.back(), "ChangeListeningModeAppIntent.perform");
    }

    // The loop left a fresh entry with the adaptive mode. Unless it is removed, the check that a
    // failed change stores nothing would find that one.
    inbox->store(std::nullopt);
    fake->setAnswer(FakeHelper::Answer::error);
    const auto before = WidgetTesting::widgetMessages(log).size();
    // The failure reaches the caller as well as the log, and the caller gets the original error
    // type.
    EXPECT_THROW(ChangeListeningModeAppIntent(ListeningModeAppEnum::adaptive).perform(), WexUI::DeviceActionsError);
    const auto messages = WidgetTesting::widgetMessages(log);
    ASSERT_EQ(messages.size(), before + 2);
    EXPECT_EQ(messages[before], "ChangeListeningModeAppIntent.perform");
    EXPECT_EQ(messages[before + 1],
              WidgetTesting::kErrorMark + "ChangeListeningModeAppIntent.perform error: " + FakeHelper::kFailureReason);
    EXPECT_FALSE(inbox->retrieveDevice());

    // Without a mode nothing is sent.
    EXPECT_THROW(ChangeListeningModeAppIntent().perform(), std::invalid_argument);
    // The loop made four calls and the failed change a fifth. A sixth would mean that the intent
    // without a mode had reached the helper.
    EXPECT_EQ(fake->calls().values().size(), calls + 1);
}

// The cases share one display store and build on one another, so each outcome depends on what was
// shown before it.
TEST_F(HeadsetWidget, TheHelpersAnswerOrTheFallbackMakesTheEntry) {
    auto shown = headset("A1", {1, 2, 3, 4, 5, 6}, "Shown");
    auto favorite = WexFoundation::DeviceDescription::make(WexFoundation::DeviceSource::local(), "F1", WexFoundation::DeviceKind::headset,
                                                           "Favourite", "Device1,8206");
    // The favourite is the only record in the registry, so F1 marks the resolver's choice and A1
    // can come only from the helper or the display store.
    registry->descriptions = {favorite};
    registry->favorite = favorite;

    struct Case {
        const char* name;
        std::optional<ZorPodsWidgetEntryV2> entry;
        FakeHelper::Answer answer;
        // The device shown: the entry's, else the fallback's.
        std::string shownId;
        bool placeholder;
    };
    // The order matters. The error and the silence come while nothing has been displayed and so
    // end at F1. The entry case then records A1, and the same error after it gives A1.
    const Case cases[] = {
        // Nothing ever displayed: the resolver's favourite.
        {"none", std::nullopt, FakeHelper::Answer::now, "F1", true},
        {"error", liveEntry(shown), FakeHelper::Answer::error, "F1", true},
        {"silence", liveEntry(shown), FakeHelper::Answer::never, "F1", true},
        {"entry", liveEntry(shown), FakeHelper::Answer::now, "A1", false},
        // From now on the last displayed headset is the fallback.
        {"error after an entry", liveEntry(shown), FakeHelper::Answer::error, "A1", true},
        {"none after an entry", std::nullopt, FakeHelper::Answer::now, "A1", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fake->setWidgetEntry(test.entry);
        fake->setAnswer(test.answer);
        std::optional<ZorPodsWidgetKitEntryWrapper> wrapper;
        if (test.answer == FakeHelper::Answer::never) {
            // The request blocks until an answer or its deadline, so it runs on a second thread
            // while this one moves the clock.
            auto outcome = std::async(std::launch::async, [&] { return timelineEntry(); });
            fake->calls().waitFor(fake->calls().values().size() + 1);
            // Enough on the manual clock to pass the request's deadline, without 35 s of real
            // waiting.
            clock.advance(35s);
            wrapper = outcome.get();
        } else {
            wrapper = timelineEntry();
        }
        const auto& entry = wrapper->entry;
        EXPECT_EQ(entry.viewModel.device().id, test.shownId);
        EXPECT_EQ(entry.isPlaceholder, test.placeholder);
        if (test.placeholder) {
            // Fallback: dated now, interactive, live state redacted, no artwork.
            EXPECT_EQ(entry.date, kEntryNow);
            EXPECT_EQ(entry.isInteractive, std::optional(true));
            EXPECT_TRUE(entry.viewModel.device().batteries.empty());
            EXPECT_FALSE(entry.viewModel.device().isConnectedToHost);
            EXPECT_EQ(entry.bundle, nullptr);
        } else {
            // The whole entry is compared, its date of a minute ago included. The inbox is empty
            // in this test, so nothing is laid over it.
            EXPECT_EQ(entry, *test.entry);
        }
    }

    // The placeholder never asks the helper and offers the control.
    const auto asked = fake->calls().values().size();
    // Its configuration is the default one, since no intent is passed in. The call count taken
    // before and compared after shows that the helper was left out.
    const auto placeholder = timelines.placeholder(WidgetFamily::systemSmall);
    EXPECT_TRUE(placeholder.entry.isPlaceholder);
    EXPECT_EQ(placeholder.configuration.control(), ZorPodsWidgetControlType::noiseCancellation);
    EXPECT_EQ(fake->calls().values().size(), asked);
    // A snapshot is fetched like a timeline.
    fake->setAnswer(FakeHelper::Answer::now);
    fake->setWidgetEntry(liveEntry(shown));
    // The wrapper carries the configuration it was requested with, here none, not the default that
    // the placeholder uses.
    EXPECT_EQ(timelines.snapshot(ZorPodsWidgetAppIntent{ZorPodsWidgetControlType::none}, WidgetFamily::systemSmall),
              (ZorPodsWidgetKitEntryWrapper{liveEntry(shown), ZorPodsWidgetAppIntent{ZorPodsWidgetControlType::none}}));
}

// Each case stores one record in the inbox and has the helper answer with another. The device
// shown, the device recorded as last displayed and the log lines must then agree on which one won.
TEST_F(HeadsetWidget, TheInboxIsLaidOnlyOverAFreshLiveEntryOfTheSameHeadset) {
    const WexBase::Data here{1, 2, 3, 4, 5, 6};
    const WexBase::Data there{6, 5, 4, 3, 2, 1};
    // Here shown is the helper's device and changed the inbox's. The age is the seconds between
    // storing and fetching, and applied says whether the inbox's record replaces the helper's.
    struct Case {
        const char* name;
        Device shown;
        Device changed;
        double age;
        std::optional<bool> interactive;
        bool placeholder;
        bool applied;
        const char* line; // after the fetch, none when the inbox is not looked at
    };
    // Two records are the same headset if their addresses are equal, two empty ones included, or
    // if they share an id that is not empty. So A1 and Z9 match at one address, A1 matches itself
    // across two addresses, and two empty ids at different addresses do not match.
    const Case cases[] = {
        {"equal addresses, disjoint ids", headset("A1", here), headset("Z9", here), 1, {}, false, true,
         "Applying recent device state from inbox"},
        {"both addresses empty", headset("A1", {}), headset("Z9", {}), 1, {}, false, true, "Applying recent device state from inbox"},
        {"shared id, other address", headset("A1", here), headset("A1", there), 1, {}, false, true,
         "Applying recent device state from inbox"},
        {"other address, other id", headset("A1", here), headset("Z9", there), 1, {}, false, false,
         "Ignoring inbox state for a different device"},
        {"other address, empty ids", headset("", here), headset("", there), 1, {}, false, false,
         "Ignoring inbox state for a different device"},
        {"4.9 s old", headset("A1", here), headset("A1", here), 4.9, {}, false, true, "Applying recent device state from inbox"},
        {"5.0 s old", headset("A1", here), headset("A1", here), 5.0, {}, false, false, nullptr},
        {"interactive", headset("A1", here), headset("A1", here), 1, true, false, true, "Applying recent device state from inbox"},
        {"not interactive", headset("A1", here), headset("A1", here), 1, false, false, false, nullptr},
        {"placeholder", headset("A1", here), headset("A1", here), 1, {}, true, false, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The name and the mode are changed so that the two records differ even where id and
        // address are the same. Otherwise the comparison below could not tell which one was shown.
        auto changed = test.changed;
        changed.name = "Changed";
        changed.currentListeningMode = ListeningMode::transparency;
        // Put back before storing, because store() dates the entry by this clock. The age is added
        // only afterwards, so it is exactly what the fetch sees.
        wallTime = kEntryNow.secondsSinceReferenceDate;
        inbox->store(changed);
        wallTime = kEntryNow.secondsSinceReferenceDate + test.age;
        // Earlier cases have recorded devices already, so a case that must not record is checked
        // against this value and not against an empty store.
        const auto recordedBefore = displayStore->lastDisplayedDevice();
        fake->setWidgetEntry(liveEntry(test.shown, test.interactive, test.placeholder));

        // Made after the set-up, so it holds only the lines of this fetch.
        LogRecorder log("ModernWidget");
        const auto entry = timelineEntry().entry;
        EXPECT_EQ(entry.viewModel.device(), test.applied ? changed : test.shown);
        // Date, bundle and flags stay the helper's.
        EXPECT_EQ(entry.date, kEntryNow.addingTimeInterval(-60));
        EXPECT_EQ(entry.isInteractive, test.interactive);
        EXPECT_EQ(entry.isPlaceholder, test.placeholder);
        // An absent flag counts as interactive: the 4.9 s case is live, while the case with an
        // explicit false and the placeholder are not.
        const bool live = !test.placeholder && test.interactive.value_or(true);
        // What is recorded is the device after the inbox was applied. In the 4.9 s case that is
        // the changed headset, not the one the helper sent.
        EXPECT_EQ(displayStore->lastDisplayedDevice(), live ? std::optional(entry.viewModel.device()) : recordedBefore);

        // The order is part of the check: the request, then the inbox's decision if there is a
        // line for it, then the fetched entry. The last line names the device actually shown.
        auto expected = std::vector<std::string>{"[ModernZorPods] Timeline requested"};
        if (test.line) expected.push_back(std::string("[ModernZorPods] ") + test.line);
        expected.push_back("[ModernZorPods] Fetched widget entry for " + entry.viewModel.device().debugName());
        EXPECT_EQ(WidgetTesting::widgetMessages(log), expected);
    }
}

TEST_F(HeadsetWidget, TheFallbackHeadsetIsTheFavouriteElseTheNewestElseTheSample) {
    using WexFoundation::DeviceDescription;
    using WexFoundation::DeviceKind;
    // The creation time is set by hand, because the resolver orders headsets by it and the cases
    // need a known order.
    const auto described = [](std::string id, DeviceKind kind, double created) {
        auto description = DeviceDescription::make(WexFoundation::DeviceSource::local(), id, kind, "Name " + id, "Device1,8206");
        description.createdAt = WexBase::Date::fromUnixTime(created);
        return description;
    };
    struct Case {
        const char* name;
        std::vector<DeviceDescription> stored;
        std::optional<DeviceDescription> favorite;
        std::string id;
    };
    // The favourite was created at 0 and the other headset at 1, so age alone would pick the wrong
    // one. In the second case the Mac is both the favourite and the newest at 20, yet its kind
    // rules it out, and the headset from 9 wins over the one from 1.
    const Case cases[] = {
        {"favourite headset", {described("old", DeviceKind::headset, 1), described("fav", DeviceKind::headset, 0)},
         described("fav", DeviceKind::headset, 0), "fav"},
        {"favourite is no headset: newest headset",
         {described("old", DeviceKind::headset, 1), described("new", DeviceKind::headset, 9), described("mac", DeviceKind::mac, 20)},
         described("mac", DeviceKind::mac, 20), "new"},
        {"no headset", {described("mac", DeviceKind::mac, 20)}, std::nullopt, WexCore::fakeZorPodsPro(*knowledge()).id},
        {"nothing stored", {}, std::nullopt, WexCore::fakeZorPodsPro(*knowledge()).id},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        registry->descriptions = test.stored;
        registry->favorite = test.favorite;
        // The resolver is called directly with the registry, so the last displayed headset, which
        // the timeline prefers, plays no part here.
        EXPECT_EQ(WexUI::ZorPodsWidgetFallbackDeviceResolver::device(*registry, *knowledge()).id, test.id);
    }

    // The live fields are filled in first, so that the empty ones below are the work of
    // redactedStateDevice().
    auto device = WexCore::fakeZorPodsPro(*knowledge());
    device.audioState = Device::AudioState::listening;
    device.isInputAudioRoute = true;
    device.isConnectedToHost = true;
    device.setInEarState({WexFoundation::BudState::left});
    const auto redacted = WexUI::ZorPodsWidgetFallbackDeviceResolver::redactedStateDevice(device);
    EXPECT_TRUE(redacted.batteries.empty());
    EXPECT_FALSE(redacted.isConnectedToHost);
    EXPECT_TRUE(redacted.inEarState().empty());
    EXPECT_FALSE(redacted.audioState);
    EXPECT_FALSE(redacted.isInputAudioRoute);
    // What identifies the headset and its look stays, so the fallback still shows the right model
    // in the right colour.
    EXPECT_EQ(redacted.id, device.id);
    EXPECT_EQ(redacted.model, device.model);
    EXPECT_EQ(redacted.colorCode, device.colorCode);
}

TEST_F(HeadsetWidget, TheDisplayStoreKeepsTheLastHeadsetForTheNextProcessAndRefusesForeignRecords) {
    EXPECT_EQ(displayStore->lastDisplayedDevice(), std::nullopt);
    const auto device = headset("A1", {1, 2, 3, 4, 5, 6}, "Kept");
    displayStore->record(device);
    // A second store over the same suite stands for the next process: it has no memory of the
    // record and must read it back.
    EXPECT_EQ(WexUI::ZorPodsWidgetDisplayStore(*suite).lastDisplayedDevice(), device);

    struct Case {
        const char* name;
        WexBase::Value stored;
    };
    const Case cases[] = {
        {"not a device", WexBase::Value(WexBase::Data{1, 2, 3})},
        {"oversized", WexBase::Value(WexBase::Data(WexUI::ZorPodsWidgetDisplayStore::kMaximumRecordSize + 1, 0))},
        {"not data", WexBase::Value(std::string("device"))},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Written straight into the suite, past the store, as another process would do it.
        suite->setValue(test.stored, WexUI::ZorPodsWidgetDisplayStore::kLastDisplayedDeviceKey);
        // A new store is made for each case, since one that already holds a device would answer
        // from its memory, as the check after this one shows.
        EXPECT_EQ(WexUI::ZorPodsWidgetDisplayStore(*suite).lastDisplayedDevice(), std::nullopt);
        // The process that recorded it keeps its own.
        EXPECT_EQ(displayStore->lastDisplayedDevice(), device);
    }
    // The same headset recorded again replaces what another process stored
    // meanwhile: the store compares with the suite, not with its memory.
    displayStore->record(device);
    // The suite still held the string of the last case, so a device can be read here only if
    // record() wrote it again.
    EXPECT_EQ(WexUI::ZorPodsWidgetDisplayStore(*suite).lastDisplayedDevice(), device);
}

TEST(HeadsetWidgetRootView, FamiliesRedactionAndTaps) {
    // The family map is desktopWidgetFamily()'s (tested with Batteries): the
    // headset view reads it too.
    using WexCore::WidgetFamilySurrogate;
    EXPECT_EQ((ZorPodsWidgetKitRootView{liveEntry(Device{}), {}, WidgetFamily::systemExtraLargePortrait}.desktopWidgetFamily()),
              WidgetFamilySurrogate::extraLargePortrait);
    // The small family is also what an accessory family is mapped to, although it is no desktop
    // size.
    EXPECT_EQ((ZorPodsWidgetKitRootView{liveEntry(Device{}), {}, WidgetFamily::accessoryCircular}.desktopWidgetFamily()),
              WidgetFamilySurrogate::small);
    struct EntryCase {
        const char* name;
        bool placeholder;
        std::optional<bool> interactive;
        bool redacted;
        bool taps;
    };
    // Redaction follows the placeholder flag alone. Taps need an entry that is no placeholder and
    // whose flag is true or absent, so the last row refuses them in spite of its true flag.
    const EntryCase entries[] = {
        {"live, flag absent", false, std::nullopt, false, true},
        {"live, interactive", false, true, false, true},
        {"live, not interactive", false, false, false, false},
        {"placeholder", true, true, true, false},
    };
    for (const auto& test : entries) {
        SCOPED_TRACE(test.name);
        const ZorPodsWidgetKitRootView view{liveEntry(Device{}, test.interactive, test.placeholder), {}, WidgetFamily::systemSmall};
        EXPECT_EQ(view.isRedactedAsPlaceholder(), test.redacted);
        EXPECT_EQ(view.widgetIsPlaceholder(), test.placeholder);
        EXPECT_EQ(view.allowsHitTesting(), test.taps);
    }
}

// The host runs a press's intent, then reloads the widget: the helper's
// answer to the change, left in the inbox, shows over its next entry (both
// records have no address, which counts as the same headset).
TEST_F(HeadsetWidget, APressInTheHostSendsTheModeAndTheNextTimelineShowsTheChangedHeadset) {
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // written and closed before the host opens it.
    std::ofstream(folder_.path() / "widgets.json") << R"({"instances": [{"id": "z1", "kind": "ZorPodsWidget",)"
                                                      R"( "family": "systemMedium", "intentValues": {"controls": "noiseCancellation"}}]})";
    auto shown = headset("shown", {});
    // A mode other than the one pressed later, so that the two drawn lines differ in their number
    // as well as in the id.
    shown.currentListeningMode = ListeningMode::noiseCancellation;
    fake->setWidgetEntry(liveEntry(shown));
    // Declared before the host, whose callback refers to it, so it outlives the host even if the
    // test ends early.
    WexTesting::Inbox<std::string> drawn;
    const auto address = [](const char* name) {
        return platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier(name));
    };
    auto host = std::make_unique<WidgetHost>(WidgetHost::Options{
        .storeFile = folder_.path() / "widgets.json",
        .cacheFolder = folder_.path() / "cache",
        .serviceAddress = address("Wexlo.HeadsetWidgetHostTest"),
        .helperAddress = headsetHelperAddress(),
        .log = WexUI::WexUILog::modernWidget(),
        .entryLoaded = [&drawn](const WidgetInstance& instance, const WidgetRootView& rootView) {
            const auto* headsetView = std::get_if<ZorPodsWidgetKitRootView>(&rootView);
            // Something is pushed for another kind of view too, so a mix-up fails with a readable
            // line instead of leaving the test waiting for a draw.
            if (!headsetView) return drawn.push(instance.id + " not the headset widget");
            const auto& device = headsetView->entry.viewModel.device();
            // One line per draw: the instance, the headset's id and its mode as a number, or -1 if
            // it reports none.
            drawn.push(instance.id + " " + device.id + " " +
                       std::to_string(device.currentListeningMode ? static_cast<int>(*device.currentListeningMode) : -1));
        }});
    // Waiting for the first draw keeps it apart from the reload that the press causes.
    EXPECT_EQ(drawn.waitFor(1), std::vector<std::string>{"z1 shown 1"});

    host->perform("z1", std::make_shared<ChangeListeningModeAppIntent>(ListeningModeAppEnum::adaptive));
    // The helper's entry still says shown with mode 1, so the id current and the mode 3 can have
    // come only through the inbox.
    EXPECT_EQ(drawn.waitFor(2), (std::vector<std::string>{"z1 shown 1", "z1 current 3"}));
    const auto calls = fake->calls().values();
    // Searched for instead of expected at the end, because the helper's list also holds the
    // requests for the widget's entry, and one follows the press.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setListeningModeOnCurrentHeadset"), calls.end());
    // The host goes while the helper and the bus are still up. The fixture stops both as soon as
    // the test is over.
    host.reset();
}

