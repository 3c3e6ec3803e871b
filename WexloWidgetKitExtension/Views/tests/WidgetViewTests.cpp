// The widgets' views drawn offscreen from their root views: the pictures
// per family with the placeholder and error forms, the family sizes, the
// content and background each entry picks, redaction, the intents the
// buttons hand to the host, and the host's desktop of widget windows.

#include "WexloWidgetKitExtension/Host/FocusFilterFollower.hpp"
#include "WexloWidgetKitExtension/Intents/ChangeListeningModeAppIntent.hpp"
#include "WexloWidgetKitExtension/Intents/NowPlayingButtonIntents.hpp"
#include "WexloWidgetKitExtension/Intents/ShowStatusWindowAppIntent.hpp"
#include "WexloWidgetKitExtension/Views/WidgetConfigurationDialog.hpp"
#include "WexloWidgetKitExtension/Views/WidgetDesktop.hpp"
#include "WexloWidgetKitExtension/Views/WidgetFamilySize.hpp"
#include "WexloWidgetKitExtension/Views/WidgetView.hpp"
#include "WexloWidgetKitExtension/Views/WidgetViewProperties.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "platform/defaults/Defaults.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace WexloWidgetKitExtension;
using WexFoundation::Battery;
using WexFoundation::DeviceKind;
using WexNowPlaying::NowPlayingCommand;

namespace {

// Sets four fields and leaves the others at their defaults, so a device built here reports no
// listening mode until a test gives it one.
WexFoundation::Device device(DeviceKind kind, std::string id, std::string name, std::vector<Battery> batteries) {
    WexFoundation::Device device;
    device.kind = kind;
    device.id = std::move(id);
    device.name = std::move(name);
    device.batteries = std::move(batteries);
    return device;
}

// Three part batteries and no main one, so a row for the whole headset falls back to the first,
// the left bud at 0.8. The value is shared between tests; zorPods() copies it before making
// changes.
const WexFoundation::Device& headset() {
    static const auto value = device(DeviceKind::headset, "H1", "Zor Buds",
                                     {Battery(Battery::Position::leftBud, 0.8, false), Battery(Battery::Position::rightBud, 0.15, false),
                                      Battery(Battery::Position::chargingCase, 0.5, true)});
    return value;
}

WexUI::BatteriesWidgetV2Data batteriesData(bool showPercentage) {
    using Part = WexUI::BatteryViewModelPosition;
    // The markup in the name is there for the plain text check in the fixture's destructor: a text
    // item that interpreted it would draw bold letters instead of the tags.
    const auto phone = device(DeviceKind::mobile, "P1", "Ada's <b>Phone</b>", {Battery(Battery::Position::main, 0.64, false)});
    const auto trackpad = device(DeviceKind::accessory, "A1", "Trackpad", {Battery(Battery::Position::main, 0.9, false)});
    // Three rows share the device id H1, one for each part, while the mobile is a row of its own
    // without a part. The trackpad sits in a group, so presses and drawing also cover the rows
    // outside the flat list.
    return WexUI::BatteriesWidgetV2Data({WexUI::DeviceListViewModel(headset(), Part::left, "Zor Buds Left"),
                                         WexUI::DeviceListViewModel(headset(), Part::right, "Zor Buds Right"),
                                         WexUI::DeviceListViewModel(headset(), Part::chargingCase, "Zor Buds Case"),
                                         WexUI::DeviceListViewModel(phone, std::nullopt, "Ada's <b>Phone</b>")},
                                        {WexUI::DeviceGroup{"Studio Computer", {WexUI::DeviceListViewModel(trackpad, std::nullopt, "Trackpad")}}},
                                        std::nullopt, showPercentage);
}

BatteriesWidgetKitRootView batteries(WidgetFamily family, bool showPercentage = true) {
    return {{WexBase::Date{}, batteriesData(showPercentage), false}, family};
}

// Takes its rows from the placeholder makers of the view models and sets the entry's last value,
// the placeholder flag, to true; the entries above and below pass false.
BatteriesWidgetKitRootView batteriesPlaceholder(WidgetFamily family) {
    return {{WexBase::Date{},
             WexUI::BatteriesWidgetV2Data({WexUI::DeviceListViewModel::placeholderHostMac(), WexUI::DeviceListViewModel::placeholderZorPods()},
                                          {WexUI::DeviceGroup::placeholder()}, std::nullopt, false),
             true},
            family};
}

// An entry with a message and no rows or groups at all. It is not a placeholder, so its text is
// drawn and not redacted.
BatteriesWidgetKitRootView batteriesError(WidgetFamily family) {
    return {{WexBase::Date{}, WexUI::BatteriesWidgetV2Data({}, {}, "Failed to communicate with Wexlo", false), false}, family};
}

// A red square as the artwork's PNG.
WexBase::Data redArtwork() {
    QImage image(8, 8, QImage::Format_RGB32);
    // One colour fills the picture, so its mean is that same colour and does not depend on how the
    // scaling weighs the pixels.
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    // The buffer writes into the byte array it points to, so the array is declared first and
    // outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return WexBase::Data(bytes.begin(), bytes.end());
}

// State 1 stands for playing and 2 for paused. The title carries markup for the plain text check,
// and the artwork is a real PNG because artworkColor() decodes it.
WexNowPlaying::NowPlayingInfo playingInfo(bool playing) {
    WexNowPlaying::NowPlayingInfo info;
    info.id = "item-1";
    info.title = "Night <i>Drive</i>";
    info.artist = "The Example Band";
    info.artwork.wrappedValue = redArtwork();
    info.playback.state = playing ? 1 : 2;
    return info;
}

NowPlayingWidgetAppIntent configuration(NowPlayingWidgetBackgroundStyleAppEnum style,
                                        NowPlayingSkipIntervalPreferenceAppEnum interval = NowPlayingSkipIntervalPreferenceAppEnum::skip30Seconds) {
    return {.backgroundStyle = style, .skipInterval = interval};
}

// The theme in the content stays artwork whatever the caller asks for; only the style in the
// configuration varies. Pictures taken in the two styles therefore start from the same
// information.
NowPlayingWidgetKitRootView nowPlaying(WidgetFamily family, NowPlayingWidgetBackgroundStyleAppEnum style, bool playing = true) {
    NowPlayingWidgetKitEntry entry;
    entry.content = WexUI::NowPlayingWidgetEntry{{}, playingInfo(playing), WexUI::NowPlayingWidgetTheme::artwork};
    entry.configuration = configuration(style);
    return {entry, family};
}

// No content is set, so the launcher state is what decides the view. Two recent items and one app
// make position 1 valid in the first list and position 0 the only valid one in the second.
NowPlayingWidgetKitRootView nowPlayingLauncher(WidgetFamily family) {
    NowPlayingWidgetKitEntry entry;
    WexNowPlaying::NowPlayingLauncherState state;
    state.recentlyPlayedContent = {{.id = "c1", .title = "Morning <b>Mix</b>"}, {.id = "c2", .title = "Quiet Hours"}};
    state.suggestedApps = {WexNowPlaying::NowPlayingAppRecord::make("org.example.Player", "Player", "/usr/share/applications/player.desktop", {})};
    entry.launcherState = state;
    return {entry, family};
}

// Only the flag is set, with neither content nor launcher state, so nothing but the flag can lead
// to the placeholder view.
NowPlayingWidgetKitRootView nowPlayingPlaceholder(WidgetFamily family) {
    NowPlayingWidgetKitEntry entry;
    entry.isPlaceholder = true;
    return {entry, family};
}

// The message is the caller's, yet the view draws the fixed text from viewProperties(). Tests pass
// a different message to tell the two apart.
NowPlayingWidgetKitRootView nowPlayingError(WidgetFamily family, std::string message) {
    NowPlayingWidgetKitEntry entry;
    entry.errorMessage = std::move(message);
    return {entry, family};
}

// The values are the stored configuration by parameter name. An empty map means that nothing is
// stored, so a dialog shows the defaults.
WidgetInstance placed(std::string id, std::string kind, std::map<std::string, std::string> intentValues = {}) {
    return {.id = std::move(id), .kind = std::move(kind), .intentValues = std::move(intentValues)};
}

// A right click at the item's centre.
// The headset widget's root view for the headset above, in noise cancellation.
ZorPodsWidgetKitRootView zorPods(WidgetFamily family, ZorPodsWidgetControlType control, bool placeholder = false,
                                 std::optional<bool> interactive = std::nullopt) {
    // A copy, because headset() returns one shared value that other tests read.
    auto shown = headset();
    shown.name = "Ada's <b>ZorPods</b>";
    shown.currentListeningMode = WexFoundation::ListeningMode::noiseCancellation;
    // Without batteries batteryParts() falls through to its single unnamed entry at level -1.
    if (placeholder) shown.batteries.clear();
    // A placeholder is marked interactive here, so its refusal of taps has to come from the
    // placeholder flag alone. The null pointer is the headset's bundle, which leaves the artwork
    // address empty.
    return {WexUI::ZorPodsWidgetEntryV2{WexBase::Date::fromUnixTime(1767265170), WexUI::DeviceViewModel(shown), nullptr, placeholder,
                                        placeholder ? std::optional(true) : interactive},
            ZorPodsWidgetAppIntent(control), family};
}

void rightClick(QQuickItem* item) {
    // A fatal assertion in a helper ends the helper and not the test, so a null item is reported
    // and no click is sent.
    ASSERT_NE(item, nullptr);
    // The click goes to the window, so the item's centre is first mapped from item to scene
    // coordinates.
    QTest::mouseClick(item->window(), Qt::RightButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

class WidgetViews : public ::testing::Test {
protected:
    // Runs after each test on whatever root is shown last. A test that draws nothing in this
    // fixture's view has no root, hence the check.
    ~WidgetViews() override {
        if (view.rootItem()) WexTesting::expectPlainTextOnly(view.rootItem());
    }

    template <class RootView>
    QQuickItem* draw(const RootView& rootView) {
        // Draws the entry, shows the window and waits until it is exposed, since clicks and grabs
        // need a window that is really on screen. The checks are non-fatal because fatal ones
        // cannot be used in a function that returns a value; callers assert on the returned root
        // themselves.
        view.show(rootView);
        view.window().show();
        EXPECT_TRUE(WexTesting::waitFor([&] { return view.window().isExposed(); }));
        EXPECT_NE(view.rootItem(), nullptr);
        return view.rootItem();
    }

    template <class RootView>
    void expectGolden(const RootView& rootView, const char* name) {
        SCOPED_TRACE(name);
        QQuickItem* root = draw(rootView);
        ASSERT_NE(root, nullptr);
        // The grab takes the family's fixed size, for instance 364 by 170 for medium, so every
        // picture of one family can be compared with the others.
        WexTesting::expectMatchesGolden(WexTesting::grab(root, widgetFamilySize(rootView.family)), name);
    }

    template <class T = QQuickItem>
    T* item(const char* name) {
        // Looks the name up in the root shown at this moment. A pointer it returns must not be
        // kept across a draw of another widget, because loading a new source destroys the old root
        // with its children.
        auto* found = WexTesting::find<T>(view.rootItem(), name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Declared before the view, and so destroyed after it: the view's handler writes into this
    // list through the captured fixture.
    std::vector<std::shared_ptr<platform::intents::AppIntent>> intents;
    WidgetView view{[this](auto intent) { intents.push_back(std::move(intent)); }};
};

} // namespace

TEST_F(WidgetViews, BatteriesLookAsTheGoldenImagesPerFamilyWithPlaceholderAndError) {
    // The one picture of a normal entry without percentages; the three after it draw the same
    // devices with them.
    expectGolden(batteries(WidgetFamily::systemSmall, false), "batteries-small");
    expectGolden(batteries(WidgetFamily::systemMedium), "batteries-medium");
    expectGolden(batteries(WidgetFamily::systemLarge), "batteries-large");
    expectGolden(batteries(WidgetFamily::systemExtraLarge), "batteries-extra-large");
    expectGolden(batteriesPlaceholder(WidgetFamily::systemMedium), "batteries-placeholder-medium");
    expectGolden(batteriesError(WidgetFamily::systemSmall), "batteries-error-small");
}

TEST_F(WidgetViews, NowPlayingLooksAsTheGoldenImagesPerFamilyWithPlaceholderLauncherAndError) {
    using Style = NowPlayingWidgetBackgroundStyleAppEnum;
    expectGolden(nowPlaying(WidgetFamily::systemSmall, Style::artwork), "now-playing-small");
    // The paused form is covered by this picture alone; the large one plays again.
    expectGolden(nowPlaying(WidgetFamily::systemMedium, Style::artwork, false), "now-playing-medium-paused");
    expectGolden(nowPlaying(WidgetFamily::systemLarge, Style::artwork), "now-playing-large");
    // The same entry as the first picture apart from the configured style.
    expectGolden(nowPlaying(WidgetFamily::systemSmall, Style::system), "now-playing-system-small");
    expectGolden(nowPlayingLauncher(WidgetFamily::systemMedium), "now-playing-launcher-medium");
    expectGolden(nowPlayingPlaceholder(WidgetFamily::systemSmall), "now-playing-placeholder-small");
    // The text given here is not expected in the picture, as the error view draws the fixed helper
    // message.
    expectGolden(nowPlayingError(WidgetFamily::systemSmall, "Error"), "now-playing-error-small");
}

TEST_F(WidgetViews, EachFamilyHasItsFixedSizeAndAccessoriesDrawAsSmall) {
    // The expected numbers are written out instead of being computed from the cell: 364 is 170 +
    // 24 + 170, and 752 is 364 + 24 + 364. A change to either constant in widgetFamilySize()
    // therefore fails here. The three accessory families must agree with small in both size and
    // name.
    const struct {
        WidgetFamily family;
        QSize size;
        const char* desktopFamily;
    } cases[] = {
        {WidgetFamily::systemSmall, {170, 170}, "small"},
        {WidgetFamily::systemMedium, {364, 170}, "medium"},
        {WidgetFamily::systemLarge, {364, 364}, "large"},
        {WidgetFamily::systemExtraLarge, {752, 364}, "extraLarge"},
        {WidgetFamily::systemExtraLargePortrait, {364, 752}, "extraLargePortrait"},
        {WidgetFamily::accessoryCircular, {170, 170}, "small"},
        {WidgetFamily::accessoryRectangular, {170, 170}, "small"},
        {WidgetFamily::accessoryInline, {170, 170}, "small"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(description(test.family));
        EXPECT_EQ(widgetFamilySize(test.family), test.size);
        // Drawing the other widget replaces the root item: each is checked while it is shown.
        const auto expectSized = [&](QQuickItem* root) {
            // A fatal failure leaves only the lambda, so the second widget of the same family is
            // still checked.
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->size().toSize(), test.size);
            EXPECT_EQ(view.window().size(), test.size);
            // The size and the name are derived separately, one in widgetFamilySize() and one in
            // viewProperties(); here they are held to the same desktop family.
            EXPECT_EQ(root->property("desktopWidgetFamily").toString(), test.desktopFamily);
            EXPECT_TRUE(root->property("isWidgetKitEntry").toBool());
        };
        // The two widgets take turns, so each draw changes the source and loads a new root. The
        // path in load() that updates a root in place is not used in this loop.
        expectSized(draw(batteries(test.family)));
        expectSized(draw(nowPlaying(test.family, NowPlayingWidgetBackgroundStyleAppEnum::artwork)));
    }
}

TEST_F(WidgetViews, ARowShowsTheBatteryOfItsPartElseTheMainOneAndNoneWithoutBatteries) {
    using Part = WexUI::BatteryViewModelPosition;
    const auto bare = device(DeviceKind::accessory, "B1", "Bare", {});
    // Reports a battery, but not the one its row below asks for. The left bud's row must come out
    // as -1 and must not borrow the case's 0.3 or its charging mark.
    const auto caseOnly = device(DeviceKind::headset, "C1", "Case", {Battery(Battery::Position::chargingCase, 0.3, true)});
    // Each case names a row and the level and charging mark it should show. -1 is the level of a
    // row without a battery, for which charging must be false as well.
    const struct {
        WexUI::DeviceListViewModel row;
        double level;
        bool charging;
    } cases[] = {
        {WexUI::DeviceListViewModel(headset(), Part::right, "R"), 0.15, false},
        {WexUI::DeviceListViewModel(headset(), Part::chargingCase, "C"), 0.5, true},
        // The whole device without a main battery: its first one.
        {WexUI::DeviceListViewModel(headset(), std::nullopt, "H"), 0.8, false},
        {WexUI::DeviceListViewModel(caseOnly, Part::left, "L"), -1, false},
        {WexUI::DeviceListViewModel(bare, std::nullopt, "B"), -1, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.row.nameWithPart());
        BatteriesWidgetKitRootView rootView{{WexBase::Date{}, WexUI::BatteriesWidgetV2Data({test.row}, {}, std::nullopt, true), false},
                                            WidgetFamily::systemMedium};
        // Reads the property map directly, so the choice of battery is checked without drawing
        // anything.
        const auto rows = viewProperties(rootView)["widgetData"].toMap()["devices"].toList();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_DOUBLE_EQ(rows[0].toMap()["level"].toDouble(), test.level);
        EXPECT_EQ(rows[0].toMap()["charging"].toBool(), test.charging);
    }
}

TEST_F(WidgetViews, AHeadsetRowHandsItsStatusWindowIntentAndOtherRowsNothing) {
    ASSERT_NE(draw(batteries(WidgetFamily::systemLarge)), nullptr);
    // The mobile is in the flat list and the trackpad in a group, so both kinds of row are shown
    // to give nothing before the headset is pressed.
    WexTesting::click(item("rowButton:P1"));
    WexTesting::click(item("rowButton:A1"));
    EXPECT_TRUE(intents.empty());
    // Three rows have the identifier H1, but rowActivated() stops at the first match, so one click
    // gives one intent and not three.
    WexTesting::click(item("rowButton:H1"));
    ASSERT_EQ(intents.size(), 1u);
    const auto* status = dynamic_cast<ShowStatusWindowAppIntent*>(intents[0].get());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->deviceIdenfifier.value, "H1");
}

TEST_F(WidgetViews, APlaceholderIsDrawnAsGreyBoxesAndTakesNoClicks) {
    // The placeholder is drawn first and the entry second. Both are the same widget, so load()
    // keeps the root and only changes its properties, and the grey boxes have to go away again on
    // an item that once had them.
    for (const bool placeholder : {true, false}) {
        SCOPED_TRACE(placeholder ? "placeholder" : "entry");
        ASSERT_NE(draw(placeholder ? batteriesPlaceholder(WidgetFamily::systemMedium) : batteries(WidgetFamily::systemMedium)), nullptr);
        auto* name = item("deviceName");
        ASSERT_NE(name, nullptr);
        // Redaction makes the text itself fully transparent and shows a box in its place; the two
        // must change together, or the name would show through or vanish.
        EXPECT_EQ(name->property("color").value<QColor>().alpha() == 0, placeholder);
        EXPECT_EQ(WexTesting::find<QQuickItem>(name, "redactionBox")->isVisible(), placeholder);
    }
    // Back to the placeholder, since the loop ended with a live entry whose headset row would
    // answer a click.
    ASSERT_NE(draw(batteriesPlaceholder(WidgetFamily::systemMedium)), nullptr);
    WexTesting::click(item("rowButton:placeholder-headset"));
    EXPECT_TRUE(intents.empty());
}

TEST_F(WidgetViews, NowPlayingPicksItsContentAndBackground) {
    using Style = NowPlayingWidgetBackgroundStyleAppEnum;
    // Takes the root view by value, so the style is changed in a copy and the finished view can go
    // straight into the table.
    auto withStyle = [](NowPlayingWidgetKitRootView rootView, Style style) {
        rootView.entry.configuration.backgroundStyle = style;
        return rootView;
    };
    // A playing entry has the colour background in both styles but takes the artwork's colour in
    // the artwork style only. The launcher, the error and the placeholder have the plain
    // background, and for the launcher the configured style makes no difference.
    const struct {
        const char* name;
        NowPlayingWidgetKitRootView rootView;
        const char* shownContent;
        bool colorBackground;
        bool artworkColor;
    } cases[] = {
        {"playing, artwork style", nowPlaying(WidgetFamily::systemSmall, Style::artwork), "nowPlayingView", true, true},
        {"playing, system style", nowPlaying(WidgetFamily::systemSmall, Style::system), "nowPlayingView", true, false},
        {"launcher, artwork style", withStyle(nowPlayingLauncher(WidgetFamily::systemSmall), Style::artwork), "launcherView", false, false},
        {"launcher, system style", withStyle(nowPlayingLauncher(WidgetFamily::systemSmall), Style::system), "launcherView", false, false},
        {"helper off", nowPlayingError(WidgetFamily::systemSmall, "Wexlo is disabled"), "errorView", false, false},
        {"placeholder", nowPlayingPlaceholder(WidgetFamily::systemSmall), "placeholderText", false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        QQuickItem* root = draw(test.rootView);
        ASSERT_NE(root, nullptr);
        // All four contents exist in the root at the same time and differ only in visibility, so
        // the loop checks that the expected one shows and that the other three are hidden.
        for (const char* content : {"nowPlayingView", "launcherView", "errorView", "placeholderText"}) {
            EXPECT_EQ(item(content)->isVisible(), std::string(content) == test.shownContent) << content;
        }
        EXPECT_EQ(item("colorBackground")->isVisible(), test.colorBackground);
        // The two backgrounds exclude each other: exactly one is visible for every entry.
        EXPECT_EQ(item("widgetBackground")->isVisible(), !test.colorBackground);
        EXPECT_EQ(item("colorBackground")->property("showsArtworkColor").toBool(), test.artworkColor);
    }
    // The error view says the helper was not reached, whatever the entry's message.
    draw(nowPlayingError(WidgetFamily::systemSmall, "Wexlo is disabled"));
    EXPECT_EQ(item("errorText")->property("text").toString(), "Failed to communicate with Wexlo");
    // The placeholder's text stays redacted even while it is hidden behind the error.
    EXPECT_TRUE(item("placeholderText")->property("redacted").toBool());
}

TEST_F(WidgetViews, NowPlayingButtonsHandTheirCommandIntents) {
    // Without information the skip buttons send plain skips of the configured interval.
    auto withoutInfo = nowPlaying(WidgetFamily::systemMedium, NowPlayingWidgetBackgroundStyleAppEnum::artwork);
    // Leaves content with a theme but no information, the middle shape of the map in
    // viewProperties(). The buttons must still work there.
    withoutInfo.entry.content->info.reset();
    withoutInfo.entry.configuration.skipInterval = NowPlayingSkipIntervalPreferenceAppEnum::skip15Seconds;
    ASSERT_NE(draw(withoutInfo), nullptr);
    WexTesting::click(item("skipBackButton"));
    WexTesting::click(item("skipForwardButton"));
    // The information is back for the third press, so the toggle can report that something is
    // playing. All three intents pile up in the same list, in the order of the clicks.
    ASSERT_NE(draw(nowPlaying(WidgetFamily::systemMedium, NowPlayingWidgetBackgroundStyleAppEnum::artwork)), nullptr);
    WexTesting::click(item("playPauseButton"));

    // Each pair is the command and whether the intent says something is playing. The two skips
    // come from the entry without information and say false; the toggle comes from the playing
    // entry and says true.
    const std::pair<NowPlayingCommand, bool> expected[] = {
        {NowPlayingCommand::skipBackward(15.0), false},
        {NowPlayingCommand::skipForward(15.0), false},
        {NowPlayingCommand::togglePlayPause(), true},
    };
    ASSERT_EQ(intents.size(), std::size(expected));
    for (std::size_t index = 0; index < intents.size(); ++index) {
        SCOPED_TRACE(index);
        const auto* send = dynamic_cast<SendNowPlayingCommandAppIntent*>(intents[index].get());
        ASSERT_NE(send, nullptr);
        // The command is optional inside the intent and stored in encoded form, so its presence is
        // asserted before it is decoded.
        ASSERT_TRUE(send->command.value);
        EXPECT_EQ(send->command.value->decode(), expected[index].first);
        EXPECT_EQ(send->isCurrentlyPlaying.value, expected[index].second);
    }
}

TEST_F(WidgetViews, TheHeadsetWidgetLooksAsTheGoldenImagesPerFamilyWithAndWithoutItsControl) {
    using Control = ZorPodsWidgetControlType;
    // The small picture keeps the control configured although that family has no room for it; the
    // medium pair shows the same headset with the control and without it.
    expectGolden(zorPods(WidgetFamily::systemSmall, Control::noiseCancellation), "zorpods-small");
    expectGolden(zorPods(WidgetFamily::systemMedium, Control::noiseCancellation), "zorpods-medium");
    expectGolden(zorPods(WidgetFamily::systemMedium, Control::none), "zorpods-medium-no-control");
    expectGolden(zorPods(WidgetFamily::systemLarge, Control::noiseCancellation), "zorpods-large");
    expectGolden(zorPods(WidgetFamily::systemExtraLarge, Control::noiseCancellation), "zorpods-extra-large");
    expectGolden(zorPods(WidgetFamily::systemExtraLargePortrait, Control::noiseCancellation), "zorpods-extra-large-portrait");
    // An accessory family is drawn as small.
    expectGolden(zorPods(WidgetFamily::accessoryRectangular, Control::noiseCancellation), "zorpods-small");
    // The last two pictures are the forms that take no taps: a placeholder, and a live entry whose
    // interactive flag is false. Both still draw the control.
    expectGolden(zorPods(WidgetFamily::systemMedium, Control::noiseCancellation, true), "zorpods-placeholder-medium");
    expectGolden(zorPods(WidgetFamily::systemMedium, Control::noiseCancellation, false, false), "zorpods-medium-inert");
}

TEST_F(WidgetViews, AListeningModeButtonHandsItsIntentOnlyWhereTapsAreAllowed) {
    using Control = ZorPodsWidgetControlType;
    // Whether the buttons are drawn and whether a click gets through are separate questions: an
    // inert entry and a placeholder draw the control and yet hand nothing, so each case states
    // both.
    struct Case {
        const char* name;
        ZorPodsWidgetKitRootView rootView;
        bool buttons;
        bool handsIntent;
    };
    const Case cases[] = {
        {"live, flag absent", zorPods(WidgetFamily::systemMedium, Control::noiseCancellation), true, true},
        {"live, interactive", zorPods(WidgetFamily::systemMedium, Control::noiseCancellation, false, true), true, true},
        {"not interactive", zorPods(WidgetFamily::systemMedium, Control::noiseCancellation, false, false), true, false},
        {"placeholder", zorPods(WidgetFamily::systemMedium, Control::noiseCancellation, true), true, false},
        {"no control", zorPods(WidgetFamily::systemMedium, Control::none), false, false},
        {"small", zorPods(WidgetFamily::systemSmall, Control::noiseCancellation), false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The fixture's list lives through the whole loop; without this the count below would
        // include the intents of earlier cases.
        intents.clear();
        ASSERT_NE(draw(test.rootView), nullptr);
        EXPECT_EQ(item("listeningModes")->isVisible(), test.buttons);
        // Checked for the cases without buttons too: the content is enabled exactly when the root
        // view allows taps.
        EXPECT_EQ(item("content")->isEnabled(), test.rootView.allowsHitTesting());
        if (!test.buttons) continue;
        // The current mode is marked.
        EXPECT_TRUE(item("listeningMode1")->property("current").toBool());
        EXPECT_FALSE(item("listeningMode2")->property("current").toBool());
        // The entry is in noise cancellation, marked on button 1, so this click asks for a
        // different mode. listeningModeChosen() turns the raw value 3 into adaptive.
        WexTesting::click(item("listeningMode3"));
        ASSERT_EQ(intents.size(), test.handsIntent ? 1u : 0u);
        if (!test.handsIntent) continue;
        const auto* change = dynamic_cast<ChangeListeningModeAppIntent*>(intents[0].get());
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->mode.value, ListeningModeAppEnum::adaptive);
    }
    // Names stay plain text; the placeholder draws them as grey boxes.
    ASSERT_NE(draw(zorPods(WidgetFamily::systemMedium, Control::noiseCancellation, true)), nullptr);
    // The name is hidden behind its box in the placeholder. Being the last root drawn, it is also
    // the one the fixture's destructor checks for plain text.
    EXPECT_TRUE(WexTesting::find<QQuickItem>(item("name"), "redactionBox")->isVisible());
}

// A recently played item hands its play intent and a suggested app its
// launch intent, each carrying the entry's own record.
TEST_F(WidgetViews, LauncherEntriesHandTheirPlayAndLaunchIntents) {
    ASSERT_NE(draw(nowPlayingLauncher(WidgetFamily::systemMedium)), nullptr);
    // Positions count from zero, so this is the second item, "c2"; a lookup that always took the
    // first would give "c1".
    WexTesting::click(item("recentItem:1"));
    WexTesting::click(item("suggestedApp:0"));
    ASSERT_EQ(intents.size(), 2u);
    const auto* play = dynamic_cast<PlayContentItemAppIntent*>(intents[0].get());
    ASSERT_NE(play, nullptr);
    // The intent keeps the record in encoded form behind an optional, so it must be present before
    // it can be decoded and its id compared.
    ASSERT_TRUE(play->item.value);
    EXPECT_EQ(play->item.value->decode().id, "c2");
    const auto* launch = dynamic_cast<NowPlayingAppLaunchAppIntent*>(intents[1].get());
    ASSERT_NE(launch, nullptr);
    ASSERT_TRUE(launch->app.value);
    EXPECT_EQ(launch->app.value->decode().id, "org.example.Player");
}

// The host's desktop: a window per widget, stacked down the left edge in the
// order they first draw; a later entry redraws its widget's window; entries
// may come from any thread; presses name their widget.
TEST(WidgetDesktopWindows, EachWidgetHasOneWindowStackedInOrderAndPressesNameTheirWidget) {
    std::vector<std::pair<std::string, std::shared_ptr<platform::intents::AppIntent>>> pressed;
    // The press handler receives the widget's id beside the intent. The configuration handler is
    // an empty function, as nothing here opens a dialog.
    auto desktop = std::make_shared<WidgetDesktop>([&](const std::string& id, auto intent) { pressed.emplace_back(id, std::move(intent)); },
                                                   WidgetDesktop::Configure{});
    // Shown directly from the main thread, so this widget is placed first and takes the top of the
    // column before the other one is posted.
    desktop->show(placed("b1", "BatteriesWidget"), batteries(WidgetFamily::systemLarge));
    // The thread only queues its entry and is joined at once. The drawing happens later, when
    // waitFor() lets the main thread's queue run.
    std::thread([&] {
        desktop->post(placed("n1", "NowPlayingWidget"), nowPlaying(WidgetFamily::systemSmall, NowPlayingWidgetBackgroundStyleAppEnum::artwork));
    }).join();
    ASSERT_TRUE(WexTesting::waitFor([&] { return desktop->view("n1") != nullptr; })) << "a posted entry is drawn on the main queue";
    WidgetView* batteriesView = desktop->view("b1");
    ASSERT_NE(batteriesView, nullptr);
    EXPECT_EQ(batteriesView->window().geometry(), QRect(24, 24, 364, 364));
    // The second window starts one gap below the first: 24 + 364 + 24 = 412. The size is its own
    // family's, 170 square.
    EXPECT_EQ(desktop->view("n1")->window().geometry(), QRect(24, 24 + 364 + 24, 170, 170));
    EXPECT_TRUE(batteriesView->window().flags().testFlag(Qt::WindowStaysOnBottomHint));

    // A later entry keeps the window and its place.
    desktop->show(placed("b1", "BatteriesWidget"), batteriesError(WidgetFamily::systemLarge));
    // The pointer itself is compared, so a desktop that made a new view for the same id would fail
    // even if it looked the same.
    EXPECT_EQ(desktop->view("b1"), batteriesView);
    EXPECT_EQ(batteriesView->window().position(), QPoint(24, 24));
    EXPECT_EQ(WexTesting::find<QQuickItem>(batteriesView->rootItem(), "errorMessage")->property("text").toString(),
              "Failed to communicate with Wexlo");

    // The error form has no rows to press, so the devices are drawn again first, in the same
    // window.
    desktop->show(placed("b1", "BatteriesWidget"), batteries(WidgetFamily::systemLarge));
    ASSERT_TRUE(WexTesting::waitFor([&] { return batteriesView->window().isExposed(); }));
    WexTesting::click(WexTesting::find<QQuickItem>(batteriesView->rootItem(), "rowButton:H1"));
    ASSERT_EQ(pressed.size(), 1u);
    // Both widgets are on the desktop, so the id shows that the press was credited to the one that
    // was clicked.
    EXPECT_EQ(pressed[0].first, "b1");
    EXPECT_NE(dynamic_cast<ShowStatusWindowAppIntent*>(pressed[0].second.get()), nullptr);
}

// A right click opens the configuration of a widget with enumeration
// parameters, the stored values marked (defaults for the others); a choice
// is handed on at once and marked. Batteries' dialog opens with its pickers;
// its entity parameters show nothing while no one suggests entities.
TEST(WidgetDesktopWindows, ARightClickOpensThePickersAndAChoiceIsHandedOnAtOnce) {
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> configured;
    // Only configuration choices are recorded. The third argument, which answers entity lookups,
    // is left out, so the Batteries dialog has no devices to offer.
    auto desktop = std::make_shared<WidgetDesktop>(WidgetDesktop::Perform{}, [&](const std::string& id, auto values) {
        configured.emplace_back(id, std::move(values));
    });
    desktop->show(placed("b1", "BatteriesWidget"), batteries(WidgetFamily::systemMedium));
    desktop->show(placed("n1", "NowPlayingWidget", {{"skipInterval", "15"}}),
                  nowPlaying(WidgetFamily::systemSmall, NowPlayingWidgetBackgroundStyleAppEnum::artwork));
    for (const char* id : {"b1", "n1"}) {
        ASSERT_TRUE(WexTesting::waitFor([&] { return desktop->view(id)->window().isExposed(); }));
    }
    // Batteries has entity parameters, but with no one to suggest entities the dialog opens with
    // an empty list instead of not opening.
    rightClick(desktop->view("b1")->rootItem());
    ASSERT_NE(desktop->configurationDialog(), nullptr);
    EXPECT_EQ(desktop->configurationDialog()->rootItem()->property("entityParameters").toList().size(), 0);

    rightClick(desktop->view("n1")->rootItem());
    // Asked for again after the second right click, because the desktop hands out the dialog of
    // the widget opened last.
    WidgetConfigurationDialog* dialog = desktop->configurationDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return dialog->window().isExposed(); }));
    EXPECT_EQ(dialog->window().title(), "Now Playing");
    // A missing choice is recorded as a failure and then counts as not selected, so the negative
    // checks below cannot pass just because an item is absent.
    const auto selected = [&](const char* name) {
        auto* choice = WexTesting::find<QQuickItem>(dialog->rootItem(), name);
        EXPECT_NE(choice, nullptr) << name;
        return choice && choice->property("selected").toBool();
    };
    // Only the skip interval is stored for this widget, so this mark comes from the default, while
    // the 15 below comes from the store and displaces the 30.
    EXPECT_TRUE(selected("choice:backgroundStyle:artwork"));
    EXPECT_TRUE(selected("choice:skipInterval:15"));
    EXPECT_FALSE(selected("choice:skipInterval:30"));
    // Taken before the click below, which moves the mark to another style.
    WexTesting::expectMatchesGolden(WexTesting::grab(dialog->rootItem(), dialog->rootItem()->size().toSize()), "configuration-now-playing");
    WexTesting::expectPlainTextOnly(dialog->rootItem());

    WexTesting::click(WexTesting::find<QQuickItem>(dialog->rootItem(), "choice:backgroundStyle:system"));
    ASSERT_EQ(configured.size(), 1u);
    // Only the parameter that was changed is handed on. The stored skip interval is not repeated,
    // so whoever receives the map has to merge it into what is stored and not replace everything.
    EXPECT_EQ(configured[0], (std::pair<std::string, std::map<std::string, std::string>>{"n1", {{"backgroundStyle", "system"}}}));
    // Waits for the new mark to appear; once it has, the old one must be gone without further
    // waiting.
    EXPECT_TRUE(WexTesting::waitFor([&] { return selected("choice:backgroundStyle:system"); }));
    EXPECT_FALSE(selected("choice:backgroundStyle:artwork"));
}

// The headset widget's dialog offers the listening-mode control only while
// its headset reports a mode (the buttons are drawn then only): without one,
// and before the first entry, the control is not offered but the focus
// filter's switches are, and the stored choice is kept for a headset that
// reports its mode again.
TEST(WidgetDesktopWindows, TheHeadsetDialogOffersTheControlOnlyWhereTheWidgetDrawsIt) {
    auto desktop = std::make_shared<WidgetDesktop>(WidgetDesktop::Perform{}, WidgetDesktop::Configure{});
    auto withoutModes = zorPods(WidgetFamily::systemMedium, ZorPodsWidgetControlType::noiseCancellation);
    // The device is copied, stripped of its mode and wrapped in a new view model, which leaves the
    // batteries and the name as they were.
    auto silent = withoutModes.entry.viewModel.device();
    silent.currentListeningMode.reset();
    withoutModes.entry.viewModel = WexUI::DeviceViewModel(silent);
    // The same stored instance is used for all three openings, so a difference in what is offered
    // can only come from the entry that is drawn.
    const auto stored = placed("z1", "ZorPodsWidget", {{"controls", "noiseCancellation"}});
    // Returns the control's choices that the dialog has, each with its mark. An empty map means
    // the control is not offered, which is different from a choice that is there but unmarked.
    // Each call also checks that a focus filter switch is present.
    const auto offered = [&] {
        WidgetConfigurationDialog* dialog = desktop->configurationDialog();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return std::map<std::string, bool>{};
        EXPECT_NE(WexTesting::find<QQuickItem>(dialog->rootItem(), "choice:focusFilter.disableBatteryAlerts:true"), nullptr);
        std::map<std::string, bool> choices;
        for (const char* name : {"choice:controls:noiseCancellation", "choice:controls:none"}) {
            if (auto* choice = WexTesting::find<QQuickItem>(dialog->rootItem(), name)) choices[name] = choice->property("selected").toBool();
        }
        return choices;
    };

    // No entry has been drawn yet, so the desktop does not know whether the headset has modes; the
    // dialog opens all the same, without the control.
    ASSERT_TRUE(desktop->openConfiguration(stored));
    EXPECT_EQ(offered(), (std::map<std::string, bool>{})) << "before the first entry";

    desktop->show(stored, withoutModes);
    ASSERT_TRUE(WexTesting::waitFor([&] { return desktop->view("z1")->window().isExposed(); }));
    // The widget itself draws no buttons for this headset, which is what the dialog has to agree
    // with.
    EXPECT_EQ(WexTesting::find<QQuickItem>(desktop->view("z1")->rootItem(), "listeningMode1"), nullptr);
    rightClick(desktop->view("z1")->rootItem());
    EXPECT_EQ(offered(), (std::map<std::string, bool>{})) << "a headset without listening modes";

    // The same widget gets a headset that reports a mode again. The wait makes sure its buttons
    // exist before the dialog is opened over them.
    desktop->show(stored, zorPods(WidgetFamily::systemMedium, ZorPodsWidgetControlType::noiseCancellation));
    ASSERT_TRUE(WexTesting::waitFor([&] { return WexTesting::find<QQuickItem>(desktop->view("z1")->rootItem(), "listeningMode1") != nullptr; }));
    rightClick(desktop->view("z1")->rootItem());
    // The stored choice comes back marked, although two dialogs were opened in between without
    // showing it.
    EXPECT_EQ(offered(), (std::map<std::string, bool>{{"choice:controls:noiseCancellation", true}, {"choice:controls:none", false}}));
}

// Every widget's dialog ends with the focus filter's switches, shown as
// stored; a choice is stored in the app-group suite, not in the widget.
// The settings' Widgets pane asks the host for a chosen widget's
// configuration (postConfiguration, from the host's stored instance): the
// dialog opens with the stored values marked, even before the widget first
// draws; a kind with nothing to configure opens nothing. Hiding the widgets
// hides every window, one drawn meanwhile too, until they show again.
TEST(WidgetDesktopWindows, TheChosenWidgetsConfigurationOpensFromTheStoreAndTheWidgetsHideTogether) {
    auto desktop = std::make_shared<WidgetDesktop>(WidgetDesktop::Perform{}, WidgetDesktop::Configure{});
    // The call only queues the request and reports that it was taken, so the dialog is waited for
    // and not read at once. No entry for this widget has been drawn.
    EXPECT_TRUE(desktop->postConfiguration(placed("n1", "NowPlayingWidget", {{"backgroundStyle", "system"}, {"skipInterval", "30"}})));
    ASSERT_TRUE(WexTesting::waitFor([&] { return desktop->configurationDialog() != nullptr; }));
    WidgetConfigurationDialog* dialog = desktop->configurationDialog();
    ASSERT_TRUE(WexTesting::waitFor([&] { return dialog->window().isExposed(); }));
    EXPECT_EQ(dialog->window().title(), "Now Playing");
    // The stored style differs from the default, so its mark shows that the dialog reads the
    // values passed in. Of the two intervals only the stored 30 may be marked.
    for (const auto& [name, marked] : {std::pair{"choice:backgroundStyle:system", true}, std::pair{"choice:skipInterval:30", true},
                                       std::pair{"choice:skipInterval:15", false}}) {
        auto* choice = WexTesting::find<QQuickItem>(dialog->rootItem(), name);
        ASSERT_NE(choice, nullptr) << name;
        EXPECT_EQ(choice->property("selected").toBool(), marked) << name;
    }
    WexTesting::expectMatchesGolden(WexTesting::grab(dialog->rootItem(), dialog->rootItem()->size().toSize()),
                                    "configuration-chosen-now-playing");

    desktop->show(placed("b1", "BatteriesWidget"), batteries(WidgetFamily::systemMedium));
    ASSERT_TRUE(WexTesting::waitFor([&] { return desktop->view("b1")->window().isExposed(); }));
    desktop->postShown(false);
    // The state is expected to change as soon as the call returns, while the windows follow once
    // the queue runs; hence a plain check here and a wait on the next line.
    EXPECT_FALSE(desktop->isShown());
    ASSERT_TRUE(WexTesting::waitFor([&] { return !desktop->view("b1")->window().isVisible(); }));
    // This widget has had a dialog but no window so far. Its first entry makes one while the
    // widgets are hidden.
    desktop->show(placed("n1", "NowPlayingWidget"), nowPlaying(WidgetFamily::systemSmall, NowPlayingWidgetBackgroundStyleAppEnum::artwork));
    // show() runs on the calling thread, so the window can be checked without waiting.
    EXPECT_FALSE(desktop->view("n1")->window().isVisible()) << "drawn while hidden, it stays hidden";
    desktop->postShown(true);
    // Both windows must return: the one that was hidden and the one that has never been visible.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        return desktop->view("b1")->window().isVisible() && desktop->view("n1")->window().isVisible();
    }));
}

TEST(WidgetDesktopWindows, TheFocusFilterSwitchesAreStoredApartFromTheWidget) {
    WexTesting::TemporaryFolder folder;
    const auto suite = platform::defaults::Defaults::open("group", folder.path());
    // The scope is held until the test ends. Folder, suite and scope are declared before the
    // desktop and so are destroyed after it, which keeps the store in place as long as a dialog
    // could write to it.
    const auto scope = WexFoundation::wexloGroupDefaultsInstance().install(suite);
    // Stored before the dialog opens, with the second of the three switches on, so the marks below
    // cannot be plain defaults for all of them.
    FocusFilterFollower::storeFilter(WexloFocusFilter(false, true, false), *suite);
    std::vector<std::string> configured;
    // Records the id of any widget whose configuration is changed; the list has to stay empty, as
    // a switch does not belong to the widget.
    auto desktop = std::make_shared<WidgetDesktop>(WidgetDesktop::Perform{},
                                                   [&](const std::string& id, auto) { configured.push_back(id); });
    desktop->show(placed("n1", "NowPlayingWidget"), nowPlaying(WidgetFamily::systemSmall, NowPlayingWidgetBackgroundStyleAppEnum::artwork));
    ASSERT_TRUE(WexTesting::waitFor([&] { return desktop->view("n1")->window().isExposed(); }));
    rightClick(desktop->view("n1")->rootItem());
    WidgetConfigurationDialog* dialog = desktop->configurationDialog();
    ASSERT_NE(dialog, nullptr);
    const auto selected = [&](const char* name) {
        auto* choice = WexTesting::find<QQuickItem>(dialog->rootItem(), name);
        EXPECT_NE(choice, nullptr) << name;
        return choice && choice->property("selected").toBool();
    };
    ASSERT_TRUE(WexTesting::waitFor([&] { return dialog->window().isExposed(); }));
    // The window has grown to hold the last switch before it is clicked.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        const auto* last = WexTesting::find<QQuickItem>(dialog->rootItem(), "choice:focusFilter.disableBatteryAlerts:true");
        // The lower edge of the switch is mapped to the window and compared with its height, since
        // a click below the edge of the window would reach nothing.
        return last && last->mapToItem(nullptr, QPointF(0, last->height())).y() <= dialog->window().height();
    }));
    // The two marks match the stored filter: the second value is on and the third is off.
    EXPECT_TRUE(selected("choice:focusFilter.disableNowPlayingActionHUD:true"));
    EXPECT_TRUE(selected("choice:focusFilter.disableBatteryAlerts:false"));

    WexTesting::click(WexTesting::find<QQuickItem>(dialog->rootItem(), "choice:focusFilter.disableBatteryAlerts:true"));
    // Only the third value turns from false to true. The other two must survive, so storing one
    // switch may not reset the rest of the filter.
    EXPECT_EQ(FocusFilterFollower::storedFilter(*suite).state(), (WexUI::FocusFilterState{false, true, true}));
    EXPECT_TRUE(configured.empty());
    // Only switches and their two values are stored.
    EXPECT_FALSE(FocusFilterFollower::storeDialogChoice("focusFilter.disableBatteryAlerts", "maybe", *suite));
    // The value would be fine for a switch, but the name is a widget parameter and not one of the
    // filter's, so it is refused and the stored filter stays as it was.
    EXPECT_FALSE(FocusFilterFollower::storeDialogChoice("skipInterval", "true", *suite));
    EXPECT_EQ(FocusFilterFollower::storedFilter(*suite).state(), (WexUI::FocusFilterState{false, true, true}));
}

// The Batteries dialog offers the suggested devices (answered on another
// thread, as the host does), the stored ones ticked; a click hands on every
// device then ticked, in the offered order. Device names stay plain text.
TEST(WidgetDesktopWindows, TheDevicesMultiSelectOffersTheSuggestionsAndHandsOnTheTickedOnes) {
    std::vector<std::pair<std::string, std::vector<std::string>>> chosen;
    // Declared outside the callback that starts it, so the test can join it later; destroying a
    // thread that is still joinable ends the process.
    std::thread answering;
    WidgetDesktop::Entities entities{
        .suggest =
            [&](const std::string& id, auto done) {
                // The answer function is moved into the thread because it is called after the
                // suggest callback has returned; a reference to the parameter would be dangling by
                // then.
                answering = std::thread([id, done = std::move(done)] {
                    // Each choice is an id, a name and whether it is ticked, so H and K start
                    // ticked and P does not. The offered order H, P, K is what the results below
                    // are measured against.
                    done({{"devices", "Devices", {{"H", "<b>Zor</b> Pods", true}, {"P", "Phone", false}, {"K", "Keyboard", true}}}});
                });
            },
        .configure = [&](const std::string& id, const std::string& parameter,
                         std::vector<std::string> ids) { chosen.emplace_back(id + " " + parameter, std::move(ids)); }};
    auto desktop = std::make_shared<WidgetDesktop>(WidgetDesktop::Perform{}, WidgetDesktop::Configure{}, std::move(entities));
    desktop->show(placed("b1", "BatteriesWidget"), batteries(WidgetFamily::systemMedium));
    ASSERT_TRUE(WexTesting::waitFor([&] { return desktop->view("b1")->window().isExposed(); }));
    rightClick(desktop->view("b1")->rootItem());
    WidgetConfigurationDialog* dialog = desktop->configurationDialog();
    ASSERT_NE(dialog, nullptr);
    // A row that is not there counts as unticked and records no failure, which lets the same
    // lambda serve inside a wait.
    const auto ticked = [&](const char* name) {
        auto* entity = WexTesting::find<QQuickItem>(dialog->rootItem(), name);
        return entity && entity->property("selected").toBool();
    };
    // K is the last device offered, so once its row exists the list has arrived in full. The wait
    // also lets the main queue take over the answer given on the other thread.
    ASSERT_TRUE(WexTesting::waitFor([&] { return WexTesting::find<QQuickItem>(dialog->rootItem(), "entity:devices:K") != nullptr; }));
    answering.join();
    ASSERT_TRUE(WexTesting::waitFor([&] { return dialog->window().isExposed(); }));
    // The dialog grows to hold every offered device: the last one ends at the
    // bottom margin above the Done bar once the rows are laid out (until then
    // they overlap at the top), and the window takes the dialog's height.
    EXPECT_TRUE(WexTesting::waitFor([&] {
        const auto* last = WexTesting::find<QQuickItem>(dialog->rootItem(), "entity:devices:K");
        const auto* done = WexTesting::find<QQuickItem>(dialog->rootItem(), "doneButton");
        const auto height = dialog->rootItem()->height();
        return last->mapToItem(dialog->rootItem(), QPointF(0, last->height())).y() + 20 == done->parentItem()->y() &&
               dialog->window().height() == height;
    }));
    // Checked before any click, so these are the marks from the suggestions themselves.
    EXPECT_TRUE(ticked("entity:devices:H"));
    EXPECT_FALSE(ticked("entity:devices:P"));
    WexTesting::expectMatchesGolden(WexTesting::grab(dialog->rootItem(), dialog->rootItem()->size().toSize()), "configuration-batteries");
    WexTesting::expectPlainTextOnly(dialog->rootItem());

    WexTesting::click(WexTesting::find<QQuickItem>(dialog->rootItem(), "entity:devices:P"));
    WexTesting::click(WexTesting::find<QQuickItem>(dialog->rootItem(), "entity:devices:H"));
    ASSERT_EQ(chosen.size(), 2u);
    // P was ticked last but stands between H and K: the list follows the offered order and not the
    // order of the clicks, which would give H, K, P.
    EXPECT_EQ(chosen[0], (std::pair<std::string, std::vector<std::string>>{"b1 devices", {"H", "P", "K"}}));
    // The second click builds on the first: H is taken out and P stays, so the dialog keeps its
    // own ticks without waiting for new suggestions.
    EXPECT_EQ(chosen[1], (std::pair<std::string, std::vector<std::string>>{"b1 devices", {"P", "K"}}));
    EXPECT_TRUE(WexTesting::waitFor([&] { return !ticked("entity:devices:H"); }));
}

// The screen's free area starts under a top panel and ends above a bottom
// one: the widgets stack down its left edge, a column that is full goes on
// to the right, and the configuration dialog, however many devices it
// offers, stays inside it with Done in sight; Done closes it.
TEST(WidgetDesktopWindows, TheWidgetsAndTheDialogStayInsideTheScreensFreeArea) {
    // The area covers x from 10 up to 1210 and y from 30 up to 630. Its corner is away from the
    // origin, so a desktop that ignored the offset would place the windows wrongly.
    const QRect area(10, 30, 1200, 600);
    std::thread answering;
    WidgetDesktop::Entities entities{.suggest = [&](const std::string&, auto done) {
        answering = std::thread([done = std::move(done)] {
            std::vector<WidgetEntityChoice> many;
            // Forty rows, D0 to D39 and none ticked, are more than the 600 high area can hold.
            for (int index = 0; index < 40; ++index) many.push_back({"D" + std::to_string(index), "Device " + std::to_string(index), false});
            done({{"devices", "Devices", std::move(many)}});
        });
    }};
    // The last argument supplies the free area, so the positions do not depend on the screen the
    // test runs on.
    auto desktop = std::make_shared<WidgetDesktop>(WidgetDesktop::Perform{}, WidgetDesktop::Configure{}, std::move(entities),
                                                   [&] { return area; });
    desktop->show(placed("b1", "BatteriesWidget"), batteries(WidgetFamily::systemLarge));
    desktop->show(placed("n1", "NowPlayingWidget"), nowPlaying(WidgetFamily::systemSmall, NowPlayingWidgetBackgroundStyleAppEnum::artwork));
    desktop->show(placed("b2", "BatteriesWidget"), batteries(WidgetFamily::systemMedium));
    // The corner is the area's own plus the margin: 10 + 24 = 34 and 30 + 24 = 54.
    EXPECT_EQ(desktop->view("b1")->window().geometry(), QRect(34, 54, 364, 364));
    // Starts at 442 and ends at 612, which still fits above the area's lower edge at 630.
    EXPECT_EQ(desktop->view("n1")->window().geometry(), QRect(34, 54 + 364 + 24, 170, 170));
    // Below the second widget this one would start at 442 + 170 + 24 = 636, past the edge at 630,
    // so it opens a new column. That column starts to the right of the widest window in the first:
    // 34 + 364 + 24 = 422.
    EXPECT_EQ(desktop->view("b2")->window().geometry(), QRect(34 + 364 + 24, 54, 364, 170)) << "the first column is full";
    for (const char* id : {"b1", "n1", "b2"}) EXPECT_TRUE(area.contains(desktop->view(id)->window().geometry())) << id;

    ASSERT_TRUE(WexTesting::waitFor([&] { return desktop->view("b1")->window().isExposed(); }));
    rightClick(desktop->view("b1")->rootItem());
    WidgetConfigurationDialog* dialog = desktop->configurationDialog();
    ASSERT_NE(dialog, nullptr);
    // D39 is the last device, so its row shows that the whole list has arrived before the size of
    // the dialog is judged.
    ASSERT_TRUE(WexTesting::waitFor([&] { return WexTesting::find<QQuickItem>(dialog->rootItem(), "entity:devices:D39") != nullptr; }));
    answering.join();
    auto* done = WexTesting::find<QQuickItem>(dialog->rootItem(), "doneButton");
    ASSERT_NE(done, nullptr);
    // The list is taller than the area: the window takes the area's height, Done shows at its bottom.
    EXPECT_TRUE(WexTesting::waitFor([&] {
        // The button's bounds are taken in window coordinates, so they can be compared with the
        // window's height to see that it is neither cut off below nor pushed out at the top.
        const QRect doneBounds = done->mapRectToScene(QRectF(0, 0, done->width(), done->height())).toRect();
        // The x position is copied from the window itself and so is left open here; top, width and
        // height are fixed. That it also fits sideways follows from the containment check.
        return dialog->window().geometry() == QRect(dialog->window().x(), area.y(), 380, area.height()) &&
               area.contains(dialog->window().geometry()) && doneBounds.bottom() < dialog->window().height() && doneBounds.top() > 0;
    })) << "the dialog lies at " << dialog->window().geometry().y() << " and is " << dialog->window().height() << " high";
    EXPECT_TRUE(area.contains(dialog->window().geometry()));
    ASSERT_TRUE(WexTesting::waitFor([&] { return dialog->window().isExposed(); }));
    WexTesting::click(done);
    // Closing is seen as the window becoming hidden; the dialog object is still used here, so it
    // has to outlive its closing.
    EXPECT_TRUE(WexTesting::waitFor([&] { return !dialog->window().isVisible(); })) << "Done left the dialog open";
}
