// Every button of the desktop widgets, clicked against the real WexloHelper
// on a private bus (RunningHelper with python3-dbusmock's BlueZ and a
// connected headset, the test player playing, a media application the
// launcher suggests). The widget host's desktop composition runs in this
// process (offscreen) with every kind the host shows placed, on a store and
// a bus name of its own: the helper finds no widget stored and leaves the
// desktop to it. A button is a named item that is a MouseArea or has one as
// a direct child; the buttons are read from the drawn widgets, so a new one
// is swept without a change here. A press passes when its intent ran
// without a failure (the host's report; a window the helper cannot show
// without a display must be refused with that reason instead; a transport
// button must also reach the player, a suggested application start), a
// right click
// when the widget's configuration dialog opens, a choice in the dialog when
// it is stored (the widget's values, the focus filter's switches) and shown
// as chosen, its Done button when it closes the dialog. A press fails on another failure, on a dead answer in it, in
// the helper's log or in a widget's text, when the helper ends, and when
// nothing is reported within 10 s. A button drawn but never reached fails.
// The buttons without a Linux counterpart (a headset's listening modes and
// the configuration's choice of them, the recently played items) are not
// drawn at all, so no table excepts any.

#include "Wexlo/App/tests/PanesOverTheHelper.hpp"
#include "Wexlo/App/tests/SweepChecks.hpp"
#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/Widgets/Qt/WidgetSettingsScreen.hpp"
#include "Wexlo/Settings/tests/SettingsTestEnvironment.hpp"

#include "WexloWidgetKitExtension/Host/WidgetHost.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHostRuntime.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHostService.hpp"
#include "WexloWidgetKitExtension/Views/WidgetDesktop.hpp"
#include "WexloWidgetKitExtension/Views/WidgetDesktopHost.hpp"
#include "WexloWidgetKitExtension/Views/WidgetView.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexUI/WexUILog.hpp"
#include "WexCore/Feeds/DeviceFeedsClient.hpp"

#include "platform/xpc/XPCClient.hpp"
#include "testing/Inbox.hpp"

#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <map>
#include <set>

namespace DesktopWidgetsButtonsSweep {
namespace {

using namespace WexloWidgetKitExtension;
using SweepChecks::deadAnswerIn;
using SweepChecks::steady;

// A press whose intent is refused by this helper for a reason of the sweep's
// own setup, and the refusal that shows it reached the helper.
struct ExpectedRefusal {
    std::string buttonPrefix; // "<kind>/<objectName>", or its start
    std::string failure;
};

const std::vector<ExpectedRefusal>& expectedRefusals() {
    static const std::vector<ExpectedRefusal> table = {
        // A row opens the device's status window: the helper runs without a
        // display here and says so.
        {"BatteriesWidget/rowButton:", "The helper runs without a display, so it shows no status window."},
    };
    return table;
}

const ExpectedRefusal* expectedRefusal(const std::string& button) {
    for (const auto& row : expectedRefusals()) {
        if (button.starts_with(row.buttonPrefix)) return &row;
    }
    return nullptr;
}

// The transport buttons: each must reach the player, not only the helper.
bool reachesThePlayer(const std::string& button) {
    return button == "NowPlayingWidget/skipBackButton" || button == "NowPlayingWidget/playPauseButton" ||
           button == "NowPlayingWidget/skipForwardButton";
}

bool isMouseArea(const QQuickItem* item) { return item->inherits("QQuickMouseArea"); }

// The item's MouseArea: itself, or a direct child.
QQuickItem* mouseAreaOf(QQuickItem* item) {
    if (isMouseArea(item)) return item;
    for (auto* child : item->childItems()) {
        if (isMouseArea(child)) return child;
    }
    return nullptr;
}

// The visible, named buttons below root.
void collectButtons(QQuickItem* item, std::vector<QPointer<QQuickItem>>& found) {
    if (!item || !item->isVisible()) return;
    if (!item->objectName().isEmpty() && mouseAreaOf(item)) found.emplace_back(item);
    for (auto* child : item->childItems()) collectButtons(child, found);
}

// What the items below root show: each named item's texts and states.
std::string shownState(QQuickItem* item) {
    std::string state;
    if (!item || !item->isVisible()) return state;
    if (!item->objectName().isEmpty()) {
        state += item->objectName().toStdString();
        for (const char* property : {"text", "selected", "enabled", "errorMessage"}) {
            const auto value = item->property(property);
            if (value.isValid()) state += std::string(" ") + property + "=" + value.toString().toStdString();
        }
        state += ";";
    }
    for (auto* child : item->childItems()) state += shownState(child);
    return state;
}

// The texts the items below root show, for dead answers.
std::string shownTexts(QQuickItem* item) {
    std::string texts;
    if (!item || !item->isVisible()) return texts;
    for (const char* property : {"text", "errorMessage"}) {
        const auto value = item->property(property);
        if (value.isValid()) texts += value.toString().toStdString() + "\n";
    }
    for (auto* child : item->childItems()) texts += shownTexts(child);
    return texts;
}

// Scrolls the list the item lies in (a dialog taller than the screen's
// free area scrolls its choices) until the item shows, as a user would.
void scrollIntoView(QQuickItem* item) {
    QQuickItem* list = item->parentItem();
    while (list && !list->inherits("QQuickFlickable")) list = list->parentItem();
    if (!list) return;
    auto* content = list->property("contentItem").value<QQuickItem*>();
    if (!content) return;
    const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
    const qreal shown = list->height();
    const qreal y = list->property("contentY").toReal();
    if (top >= y && top + item->height() <= y + shown) return;
    const qreal most = std::max<qreal>(0, list->property("contentHeight").toReal() - shown);
    list->setProperty("contentY", std::clamp<qreal>(top - (shown - item->height()) / 2, 0, most));
}

void clickAt(QQuickItem* item, Qt::MouseButton button) {
    scrollIntoView(item);
    ASSERT_NE(item->window(), nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), button, Qt::NoModifier, centre.toPoint());
}

class DesktopWidgetsButtons : public ::testing::Test {
protected:
    static constexpr const char* kPlayer = "org.mpris.MediaPlayer2.alpha";

    void SetUp() override {
        helper.emplace(RunningHelperFakes{.bluez = true, .prepare = [this](RunningHelper& running) {
            const fs::path home = running.folder.path() / "home";
            // No widget stored: the helper starts no widget host of its own.
            fs::create_directories(home / "config");
            std::ofstream(home / "config" / "widgets.json") << R"({"instances": []})";
            // A media application for the launcher: launched, it leaves a file.
            const fs::path data = running.folder.path() / "data";
            fs::create_directories(data / "applications");
            std::ofstream(data / "applications" / "alpha.desktop")
                << "[Desktop Entry]\nType=Application\nName=Alpha\nExec=touch " << launchedMark(running).string()
                << "\nCategories=AudioVideo;Player;\n";
            running.environment.set("XDG_DATA_HOME", data.string());
            // A connected headset with its battery, which the widgets list.
            headsetPath = running.bluez->addConnectedHeadset("40:00:00:00:00:01", "Buds");
            running.bluez->setBattery(headsetPath, 70);
        }});
        ASSERT_TRUE(helper->written);
        ASSERT_TRUE(helper->serves()) << helper->output();
        startPlayer();
        // Every kind the host shows, placed once.
        std::string instances;
        for (const auto& [kind, schema] : WidgetHost::storedKinds()) {
            ASSERT_FALSE(schema.families.empty()) << kind;
            const auto family = std::find(schema.families.begin(), schema.families.end(), WidgetFamily::systemMedium) !=
                                        schema.families.end()
                                    ? WidgetFamily::systemMedium
                                    : schema.families.front();
            if (!instances.empty()) instances += ", ";
            const auto values = storedIntentValues.find(kind);
            instances += R"({"id": ")" + kind + R"(", "kind": ")" + kind + R"(", "family": ")" + description(family) +
                         R"(", "intentValues": )" + (values == storedIntentValues.end() ? "{}" : values->second) + "}";
            kinds.push_back(kind);
        }
        std::ofstream(storeFile()) << R"({"instances": [)" + instances + "]}";
        runtime.emplace();
        desktopHost.emplace(WidgetHost::Options{
            .storeFile = storeFile(),
            .cacheFolder = helper->folder.path() / "widget-cache",
            .serviceAddress = hostAddress(),
            .helperAddress = platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID()),
            .log = WexUI::WexUILog::modernWidget(),
            .performed = [this](const std::string& id, const std::optional<std::string>& failure) {
                performed.push({id, failure});
            }});
    }

    void TearDown() override {
        desktopHost.reset();
        runtime.reset();
        stopPlayer();
        if (!helper) return;
        ::kill(helper->child.pid, SIGTERM);
        const auto status = WexTesting::waitForExit(helper->child.pid, 30s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << helper->output();
        EXPECT_TRUE(helper->bus->stop());
    }

    fs::path storeFile() const { return helper->folder.path() / "desktop-widgets.json"; }
    static fs::path launchedMark(const RunningHelper& running) { return running.folder.path() / "alpha-launched"; }

    void startPlayer() {
        auto child = WexTesting::spawnWithOutput({WEXLO_TEST_PLAYER, kPlayer, "--identity", "Alpha", "--desktop-entry", "alpha", "--playing", "Song"});
        ASSERT_GT(child.pid, 0);
        player = child.pid;
        const auto ready = WexTesting::readOutput(child.output, 10s, true);
        ::close(child.output);
        ASSERT_EQ(ready, std::optional<std::string>("ready"));
    }

    // The calls the player has received so far ("Next", "PlayPause", "Seek <offset>" ...).
    std::vector<std::string> playerCalls() {
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*connection, kPlayer, "/org/wexlo/TestPlayer");
        std::vector<std::string> calls;
        proxy->callMethod("Calls").onInterface("org.wexlo.TestPlayer.Control").storeResultsTo(calls);
        return calls;
    }

    void stopPlayer() {
        if (player <= 0) return;
        ::kill(player, SIGTERM);
        WexTesting::waitForExit(player, 10s);
        player = -1;
    }

    QQuickItem* root(const std::string& kind) {
        auto* view = desktopHost->desktop().view(kind);
        return view ? view->rootItem() : nullptr;
    }

    // The buttons each widget shows now, named "<kind>/<objectName>".
    std::vector<std::pair<std::string, QPointer<QQuickItem>>> widgetButtons() {
        std::vector<std::pair<std::string, QPointer<QQuickItem>>> found;
        for (const auto& kind : kinds) {
            std::vector<QPointer<QQuickItem>> buttons;
            collectButtons(root(kind), buttons);
            for (const auto& button : buttons) found.emplace_back(kind + "/" + button->objectName().toStdString(), button);
        }
        return found;
    }

    std::string widgetsState() {
        std::string state;
        for (const auto& kind : kinds) state += kind + ": " + shownState(root(kind)) + "\n";
        return state;
    }

    std::string widgetsTexts() {
        std::string texts;
        for (const auto& kind : kinds) texts += shownTexts(root(kind));
        return texts;
    }

    // What the widgets' choices store: the host's store and the home's files.
    std::pair<std::string, std::map<std::string, std::string>> storedState() const {
        return {fileText(storeFile()), SweepChecks::homeFiles(helper->folder.path() / "home")};
    }

    // Nothing changes for a moment: what the last press set off has landed.
    void quiet() {
        steady([&] { return widgetsState() + std::to_string(performed.values().size()); }, 300ms);
    }

    // The checks after every press: no dead answer anywhere, the helper serves.
    void expectNoDeadAnswer(const std::string& textsBefore, std::size_t logBefore) {
        const auto texts = widgetsTexts();
        if (const auto dead = deadAnswerIn(texts); dead && !deadAnswerIn(textsBefore)) {
            ADD_FAILURE() << "a widget says \"" << *dead << "\":\n" << texts;
        }
        const auto log = helper->output().substr(logBefore);
        if (const auto dead = deadAnswerIn(log)) ADD_FAILURE() << "the helper says \"" << *dead << "\":\n" << log;
        EXPECT_TRUE(helper->serves(0ms)) << "the helper ended\n" << helper->output();
    }

    // A left click on a widget's button: its intent runs and answers.
    void press(const std::string& button, QQuickItem* item) {
        SCOPED_TRACE(button);
        const auto kind = button.substr(0, button.find('/'));
        const auto reported = performed.values().size();
        const auto textsBefore = widgetsTexts();
        const auto logBefore = helper->output().size();
        const bool toPlayer = reachesThePlayer(button);
        const auto callsBefore = toPlayer ? playerCalls().size() : 0;
        clickAt(item, Qt::LeftButton);
        std::optional<Outcome> outcome;
        const bool answered = WexTesting::waitFor([&] {
            const auto now = performed.values();
            for (auto index = reported; index < now.size(); ++index) {
                if (now[index].first == kind) outcome = now[index];
            }
            return outcome.has_value();
        }, 10s);
        ASSERT_TRUE(answered) << "the press ran no intent\n" << helper->output().substr(logBefore);
        const auto& failure = outcome->second;
        if (const auto* refusal = expectedRefusal(button)) {
            EXPECT_EQ(failure.value_or("done"), refusal->failure)
                << "the press is not refused as this helper must\n" << helper->output().substr(logBefore);
        } else {
            EXPECT_FALSE(failure) << "the press failed: " << *failure << "\n" << helper->output().substr(logBefore);
        }
        if (failure) {
            if (const auto dead = deadAnswerIn(*failure)) ADD_FAILURE() << "the press answers \"" << *dead << "\": " << *failure;
        }
        if (button.starts_with("NowPlayingWidget/suggestedApp:")) {
            EXPECT_TRUE(WexTesting::waitFor([&] { return fs::exists(launchedMark(*helper)); })) << "the application did not start";
            fs::remove(launchedMark(*helper));
        }
        if (toPlayer) {
            EXPECT_TRUE(WexTesting::waitFor([&] { return playerCalls().size() > callsBefore; }))
                << "the player got no call\n" << helper->output().substr(logBefore);
        }
        expectNoDeadAnswer(textsBefore, logBefore);
    }

    // A right click on a widget: its configuration dialog opens, and each of
    // its choices, pressed, is stored and shown as chosen.
    void configure(const std::string& button, QQuickItem* item, std::set<std::string>& seen, std::set<std::string>& reached) {
        SCOPED_TRACE(button);
        const auto kind = button.substr(0, button.find('/'));
        auto* before = desktopHost->desktop().configurationDialog();
        clickAt(item, Qt::RightButton);
        WidgetConfigurationDialog* dialog = nullptr;
        ASSERT_TRUE(WexTesting::waitFor([&] {
            dialog = desktopHost->desktop().configurationDialog();
            return dialog && dialog != before && dialog->window().isVisible();
        })) << "the right click opened no configuration dialog";
        const auto dialogButtons = [&] {
            std::vector<QPointer<QQuickItem>> buttons;
            collectButtons(dialog->rootItem(), buttons);
            return buttons;
        };
        // The entities come from the helper a moment later.
        steady([&] { return shownState(dialog->rootItem()); }, 400ms);
        for (int presses = 0; presses < 64; ++presses) {
            QQuickItem* next = nullptr;
            std::string name;
            for (const auto& candidate : dialogButtons()) {
                const auto candidateName = kind + "/configuration/" + candidate->objectName().toStdString();
                seen.insert(candidateName);
                // Done closes the dialog: it goes last.
                if (candidate->objectName() == QLatin1String("doneButton")) continue;
                // A choice already made waits until another of its parameter is.
                if (next || reached.contains(candidateName) ||
                    (candidate->property("selected").toBool() && candidateName.find("/choice:") != std::string::npos)) {
                    continue;
                }
                next = candidate;
                name = candidateName;
            }
            if (!next) break;
            reached.insert(name);
            SCOPED_TRACE(name);
            const auto stored = storedState();
            const auto textsBefore = widgetsTexts();
            const auto logBefore = helper->output().size();
            const bool selectedBefore = next->property("selected").toBool();
            const auto objectName = next->objectName();
            clickAt(next, Qt::LeftButton);
            // Stored (the widget's own values in the host's store, the focus
            // filter's switches in the preferences) and shown as chosen.
            EXPECT_TRUE(WexTesting::waitFor([&] { return storedState() != stored; })) << "the choice stored nothing";
            EXPECT_TRUE(WexTesting::waitFor([&] {
                auto* now = WexTesting::find<QQuickItem>(dialog->rootItem(), objectName);
                return now && now->property("selected").toBool() != selectedBefore;
            })) << "the dialog does not show the choice";
            expectNoDeadAnswer(textsBefore, logBefore);
            steady([&] { return shownState(dialog->rootItem()) + widgetsState(); }, 300ms);
        }
        // Done closes the dialog and changes nothing stored.
        auto* done = WexTesting::find<QQuickItem>(dialog->rootItem(), QStringLiteral("doneButton"));
        ASSERT_NE(done, nullptr) << "the dialog has no Done button";
        reached.insert(kind + "/configuration/doneButton");
        const auto stored = storedState();
        clickAt(done, Qt::LeftButton);
        EXPECT_TRUE(WexTesting::waitFor([&] { return !dialog->window().isVisible(); })) << "Done left the dialog open";
        EXPECT_EQ(storedState(), stored) << "Done changed what is stored";
    }

    // Presses every button the widgets show and the sweep has not reached,
    // one at a time, reading them afresh after each.
    void sweep(std::set<std::string>& seen, std::set<std::string>& reached) {
        for (int presses = 0; presses < 64; ++presses) {
            quiet();
            std::string name;
            QQuickItem* next = nullptr;
            for (const auto& [candidateName, candidate] : widgetButtons()) {
                // The launcher may also suggest this machine's own media
                // applications: the sweep launches only its own.
                if (candidateName.find("/suggestedApp:") != std::string::npos && shownTexts(candidate).find("Alpha") == std::string::npos) {
                    continue;
                }
                seen.insert(candidateName);
                if (next || reached.contains(candidateName) || !mouseAreaOf(candidate)->isEnabled()) continue;
                next = candidate;
                name = candidateName;
            }
            if (!next) return;
            reached.insert(name);
            if (name.ends_with("/configurationArea")) {
                configure(name, next, seen, reached);
            } else {
                press(name, next);
            }
        }
    }

    // Waits until the widgets show a button whose name starts so (at most
    // 30 s), asking the host to reload the kind each second, as the helper's
    // reload requests would.
    bool shows(const std::string& button) {
        const auto kind = button.substr(0, button.find('/'));
        platform::xpc::XPCClient client(hostAddress(), {});
        auto asked = std::chrono::steady_clock::now();
        return WexTesting::waitFor([&] {
            const auto buttons = widgetButtons();
            if (std::any_of(buttons.begin(), buttons.end(), [&](const auto& entry) { return entry.first.starts_with(button); })) return true;
            if (std::chrono::steady_clock::now() - asked > 1s) {
                asked = std::chrono::steady_clock::now();
                client.connect();
                if (const auto object = client.serviceObject()) {
                    object->call(std::string(WidgetHostService::kReloadTimelinesMember), {platform::xpc::XPCObject::string(kind)}, 10s);
                }
            }
            return false;
        }, 30s);
    }

    platform::xpc::BusServiceAddress hostAddress() const { return hostAddress_; }

    // The title the Now Playing widget shows; empty without one.
    std::string nowPlayingTitle() {
        auto* title = WexTesting::find<QQuickItem>(root("NowPlayingWidget"), "title");
        return title && title->isVisible() ? title->property("text").toString().toStdString() : std::string();
    }

    // The player's track changes, as a player's next song does.
    void playerPlays(const std::string& title) {
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*connection, kPlayer, "/org/wexlo/TestPlayer");
        std::string track = title;
        std::replace(track.begin(), track.end(), ' ', '_');
        const std::map<std::string, sdbus::Variant> metadata{
            {"mpris:trackid", sdbus::Variant(sdbus::ObjectPath("/org/wexlo/track/" + track))},
            {"xesam:title", sdbus::Variant(title)},
            {"mpris:length", sdbus::Variant(std::int64_t{180'000'000})}};
        proxy->callMethod("SetProperty").onInterface("org.wexlo.TestPlayer.Control").withArguments("Metadata", sdbus::Variant(metadata));
    }

    // Each kind's stored intent values (a JSON object); none: {}.
    std::map<std::string, std::string> storedIntentValues;
    // Its own name, so that nothing else reaches the sweep's host.
    platform::xpc::BusServiceAddress hostAddress_ =
        platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier("Wexlo.DesktopWidgetsSweep"));

    using Outcome = std::pair<std::string, std::optional<std::string>>;

    std::optional<RunningHelper> helper;
    // The connected headset's object in the fake BlueZ.
    std::string headsetPath;
    pid_t player = -1;
    std::vector<std::string> kinds;
    std::optional<WidgetHostRuntime> runtime;
    std::optional<WidgetDesktopHost> desktopHost;
    WexTesting::Inbox<Outcome> performed;
};

// Every widget, every button it draws while a player plays and then while
// nothing does: each does what it says against the running helper.
TEST_F(DesktopWidgetsButtons, EveryButtonOfEveryWidgetAnswersFromTheRunningHelper) {
    ASSERT_TRUE(shows("BatteriesWidget/rowButton:")) << widgetsState() << helper->output();
    ASSERT_TRUE(shows("NowPlayingWidget/playPauseButton")) << widgetsState() << helper->output();
    steady([&] { return widgetsState(); }, 500ms);
    std::set<std::string> seen;
    std::set<std::string> reached;
    sweep(seen, reached);

    // Nothing plays: the launcher suggests the media application.
    stopPlayer();
    ASSERT_TRUE(shows("NowPlayingWidget/suggestedApp:0")) << widgetsState() << helper->output();
    sweep(seen, reached);

    for (const auto& button : seen) EXPECT_TRUE(reached.contains(button)) << button << ": the sweep never reached it (disabled throughout?)";
    for (const auto& row : expectedRefusals()) {
        EXPECT_TRUE(std::any_of(reached.begin(), reached.end(), [&](const auto& button) { return button.starts_with(row.buttonPrefix); }))
            << row.buttonPrefix << " is no button the sweep pressed";
    }
    for (const auto& kind : kinds) EXPECT_TRUE(reached.contains(kind + "/configurationArea")) << kind << " opened no configuration";
    std::cout << "swept " << reached.size() << " buttons:";
    for (const auto& button : reached) std::cout << " " << button;
    std::cout << std::endl;
}

// The same desktop, its host under the desktop-widgets name the helper asks:
// what the widget shows follows the player without anyone asking the host.
class NowPlayingWidgetFollowsThePlayer : public DesktopWidgetsButtons {
protected:
    NowPlayingWidgetFollowsThePlayer() { hostAddress_ = WidgetHostService::address(); }
};

// The track changes twice and then the player ends: the widget shows each
// new title, then the launcher, with no reload asked here. (The host's own
// reload when it first reaches the helper may still bring the second title;
// nothing but the helper's request brings the third, as the host's next
// timed reload is a minute away at least.)
TEST_F(NowPlayingWidgetFollowsThePlayer, ANewTrackAndTheEndShowWithoutAReloadAskedForByHand) {
    ASSERT_TRUE(WexTesting::waitFor([&] { return nowPlayingTitle() == "Song"; }, 15s)) << widgetsState() << helper->output();
    for (const char* title : {"Second Song", "Third Song"}) {
        playerPlays(title);
        ASSERT_TRUE(WexTesting::waitFor([&] { return nowPlayingTitle() == title; }, 15s)) << widgetsState() << helper->output();
    }
    stopPlayer();
    EXPECT_TRUE(WexTesting::waitFor([&] {
        const auto buttons = widgetButtons();
        return std::any_of(buttons.begin(), buttons.end(), [](const auto& entry) { return entry.first == "NowPlayingWidget/suggestedApp:0"; });
    }, 20s)) << widgetsState() << helper->output();
}

// The same desktop under the desktop-widgets name: the Batteries widget
// follows the headset, with no reload asked for by hand.
class BatteriesWidgetFollowsTheHeadset : public DesktopWidgetsButtons {
protected:
    BatteriesWidgetFollowsTheHeadset() { hostAddress_ = WidgetHostService::address(); }

    struct Row {
        std::string name;
        int percent = -1;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // The Batteries widget's rows by device identifier, as drawn now.
    std::map<std::string, Row> rows() {
        std::map<std::string, Row> found;
        std::vector<QPointer<QQuickItem>> buttons;
        collectButtons(root("BatteriesWidget"), buttons);
        for (const auto& button : buttons) {
            if (!button->objectName().startsWith(QStringLiteral("rowButton:")) || !button->parentItem()) continue;
            const auto device = button->parentItem()->property("device").toMap();
            const double level = device.value(QStringLiteral("level"), -1.0).toDouble();
            found[device.value(QStringLiteral("identifier")).toString().toStdString()] =
                Row{device.value(QStringLiteral("name")).toString().toStdString(), level < 0 ? -1 : static_cast<int>(std::lround(level * 100))};
        }
        return found;
    }

    std::string describeRows() {
        std::string text = "the widget shows:";
        for (const auto& [id, row] : rows()) text += " [" + id + " \"" + row.name + "\" " + std::to_string(row.percent) + "%]";
        return text + "\n";
    }

    // The headset's battery changes as bluetoothd tells it: Battery1's Percentage changes.
    void batteryAt(int percent) {
        helper->bluez->update(headsetPath, "org.bluez.Battery1", {{"Percentage", sdbus::Variant(static_cast<std::uint8_t>(percent))}});
    }

    // Whether the helper's device feeds list the headset so (its own wait:
    // the classic service hands BlueZ's battery on in its own time).
    bool helperKnows(const std::string& id, const Row& expected) {
        WexCore::DeviceFeedsClient feeds({});
        return WexTesting::waitFor([&] {
            try {
                for (const auto& entry : feeds.devices()) {
                    const auto main = entry.device.battery(WexFoundation::Battery::Position::main);
                    if (entry.device.id == id && entry.device.defaultDisplayName() == expected.name && main &&
                        std::lround(main->level() * 100) == expected.percent) {
                        return true;
                    }
                }
            } catch (const std::exception&) {
                // The helper is not (yet) answering.
            }
            return false;
        }, 90s);
    }

    // Once the helper knows it, the headset's row shows it within 5 s.
    bool headsetShows(const std::string& id, const Row& expected) {
        if (!helperKnows(id, expected)) {
            ADD_FAILURE() << "the helper never listed \"" << expected.name << "\" at " << expected.percent << "%";
            return false;
        }
        return WexTesting::waitFor([&] {
            const auto now = rows();
            const auto found = now.find(id);
            return found != now.end() && found->second == expected;
        }, 5s);
    }
};

// The battery falls, the helper restarts, the battery rises, the
// headset is renamed: once the helper lists each, the widget's row shows it
// within seconds. (Its own timed reload is ten minutes away; the host's
// reload when the helper returns comes before the changes after the restart.)
TEST_F(BatteriesWidgetFollowsTheHeadset, ItsRowShowsEachLevelAndTheNewNameAcrossAHelperRestart) {
    std::string id;
    ASSERT_TRUE(WexTesting::waitFor([&] {
        for (const auto& [identifier, row] : rows()) {
            if (row == Row{"Buds", 70}) id = identifier;
        }
        return !id.empty();
    }, 30s)) << describeRows() << helper->output();

    batteryAt(15);
    EXPECT_TRUE(headsetShows(id, {"Buds", 15})) << describeRows() << helper->output();

    ASSERT_TRUE(helper->restart()) << helper->output();
    ASSERT_TRUE(headsetShows(id, {"Buds", 15})) << describeRows() << helper->output();
    steady([&] { return describeRows(); }, 500ms);
    batteryAt(80);
    EXPECT_TRUE(headsetShows(id, {"Buds", 80})) << describeRows() << helper->output();

    helper->bluez->update(headsetPath, "org.bluez.Device1", {{"Alias", sdbus::Variant(std::string("Studio Buds"))}});
    EXPECT_TRUE(headsetShows(id, {"Studio Buds", 80})) << describeRows() << helper->output();
}

// The same desktop with its widgets configured away from their defaults,
// and the settings window's Widgets pane beside it.
class ResetWidgetsFromTheWidgetsPane : public BatteriesWidgetFollowsTheHeadset {
protected:
    ResetWidgetsFromTheWidgetsPane() {
        storedIntentValues = {{"BatteriesWidget", R"({"showPercentage": "true"})"},
                              {"NowPlayingWidget", R"({"backgroundStyle": "system", "skipInterval": "30"})"}};
    }

    // The Batteries widget's percentage texts as drawn now.
    std::vector<std::string> percentages() {
        std::vector<std::string> shown;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item || !item->isVisible()) return;
            if (item->objectName() == QLatin1String("percentage")) shown.push_back(item->property("text").toString().toStdString());
            for (auto* child : item->childItems()) walk(child);
        };
        walk(root("BatteriesWidget"));
        return shown;
    }

    std::string stored() const { return fileText(storeFile()); }
};

// A click on Reset Widgets in the Widgets pane: the stored configuration is
// back at the defaults (the widgets stay placed) and the Batteries widget is
// redrawn without its percentage.
TEST_F(ResetWidgetsFromTheWidgetsPane, TheConfigurationGoesBackToTheDefaultsAndTheWidgetRedraws) {
    ASSERT_TRUE(WexTesting::waitFor([&] { return percentages() == std::vector<std::string>{"70%"}; }, 30s))
        << describeRows() << helper->output();
    ASSERT_NE(stored().find("showPercentage"), std::string::npos) << stored();

    WexloSettingsTesting::SettingsTestEnvironment settings;
    settings.widgetClient = std::make_shared<WexUI::WidgetManagerClient>(WexUI::WidgetManagerClient::Options{});
    std::unique_ptr<Wexlo::PreferencesWindowController> window(Wexlo::PreferencesWindowController::instantiate(settings.environment));
    window->tabController()->selectWexloPreferencesTab(QStringLiteral("widgets"));
    window->showWindow(nullptr);
    settings.settle();
    auto* screen = window->findChild<WexUI::WidgetSettingsScreen*>(QStringLiteral("widgetSettingsScreen"));
    ASSERT_NE(screen, nullptr);
    QQuickItem* reset = nullptr;
    ASSERT_TRUE(WexTesting::waitFor([&] {
        settings.settle();
        reset = WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("resetWidgets"));
        return reset && reset->isVisible() && reset->isEnabled();
    })) << "the pane shows no Reset Widgets button";
    WexTesting::click(reset);

    EXPECT_TRUE(WexTesting::waitFor([&] {
        settings.settle();
        return stored().find("showPercentage") == std::string::npos && stored().find("backgroundStyle") == std::string::npos;
    }, 10s)) << stored();
    for (const auto& kind : kinds) EXPECT_NE(stored().find(R"(")" + kind + R"(")"), std::string::npos) << kind << " is no longer placed\n" << stored();
    EXPECT_TRUE(WexTesting::waitFor([&] { return percentages().empty() && !rows().empty(); }, 10s)) << describeRows();
    EXPECT_TRUE(settings.alerts->presented().empty()) << settings.alerts->presented().front().messageText;
}

} // namespace
} // namespace DesktopWidgetsButtonsSweep
