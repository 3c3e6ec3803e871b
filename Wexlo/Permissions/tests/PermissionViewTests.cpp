/*
 * Tests how a permission's status reaches the screen, from a pure function to live QML rows. A
 * status becomes a presentation value; the list model exposes rows to QML, where a click on the
 * switch sends a request through the controller's wrapper and the answer changes the row. The
 * fixture builds a new window for each list and points the settings button at a recording script.
 * Reads and requests finish later, so tests wait for a visible result before checking the rest.
 */
#include "Wexlo/Permissions/PermissionItemPresentation.hpp"
#include "Wexlo/Permissions/PermissionListModel.hpp"
#include "Wexlo/Permissions/PermissionViews.hpp"
#include "Wexlo/Permissions/tests/ScriptedPermission.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace Wexlo {
namespace {

using testing::ScriptedPermission;
using Control = PermissionItemPresentation::Control;
using Tint = PermissionItemPresentation::Tint;

// Has both a reason and a suggestion, so its banner shows a second line of text.
const auto kSuggested = PermissionError::make("org.wexlo.Permission.Notification", 2, "The bus did not answer.",
                                              "Log out and back in.");

// Status to control, symbol, colour, banner text and button.
TEST(PermissionRows, PresentationOfEachStatus) {
    // The whole presentation is compared, so a field left out of a row asserts its default. The
    // fetched flag matters for undetermined, which shows no switch until the first read is done,
    // but not for authorized. Denied and restricted offer the settings button, failures do not,
    // and a custom status follows its own flag.
    const struct {
        const char* name;
        PermissionStatus status;
        bool fetched;
        PermissionItemPresentation expected;
    } table[] = {
        {"reading", PermissionStatus::undetermined(), false, {}},
        {"undecided", PermissionStatus::undetermined(), true, {.control = Control::grantSwitch}},
        {"authorized", PermissionStatus::authorized(), true,
         {.control = Control::symbol, .symbol = "checkmark", .tint = Tint::green}},
        {"authorized before the first read finished", PermissionStatus::authorized(), false,
         {.control = Control::symbol, .symbol = "checkmark", .tint = Tint::green}},
        {"denied", PermissionStatus::denied(), true,
         {.control = Control::symbol, .symbol = "xmark", .tint = Tint::red, .showsBanner = true,
          .bannerMessage = "Permission denied", .showsSettingsButton = true}},
        {"restricted", PermissionStatus::restricted(), true,
         {.control = Control::symbol, .symbol = "xmark", .tint = Tint::red, .showsBanner = true,
          .bannerMessage = "Blocked by system restrictions", .showsSettingsButton = true}},
        {"failure", PermissionStatus::failure(PermissionError::make("D", 1, "No radio.")), true,
         {.control = Control::symbol, .symbol = "xmark", .tint = Tint::red, .showsBanner = true, .bannerMessage = "No radio."}},
        {"failure with a suggestion", PermissionStatus::failure(kSuggested), true,
         {.control = Control::symbol, .symbol = "xmark", .tint = Tint::red, .showsBanner = true,
          .bannerMessage = "The bus did not answer.", .bannerDetail = "Log out and back in."}},
        {"custom with the button", PermissionStatus::custom("Check it yourself.", true), true,
         {.control = Control::symbol, .symbol = "questionmark", .tint = Tint::accent, .showsBanner = true,
          .bannerMessage = "Check it yourself.", .showsSettingsButton = true}},
        {"custom without", PermissionStatus::custom("Check it yourself.", false), true,
         {.control = Control::symbol, .symbol = "questionmark", .tint = Tint::accent, .showsBanner = true,
          .bannerMessage = "Check it yourself."}},
    };
    for (const auto& row : table) {
        EXPECT_EQ(PermissionItemPresentation::make(row.status, row.fetched), row.expected) << row.name;
    }
}

// Rows of scripted permissions in a 460-wide window, with a settings program
// on PATH that records what it was asked to open.
class PermissionRowsTest : public ::testing::Test {
protected:
    // Puts a shell script in place of the settings program and builds an opener that can find it.
    void SetUp() override {
        const auto program = folder.path() / "gnome-control-center";
        // The script writes to a temporary name and then renames it, so a test polling for the
        // file cannot see it half written. The unnamed stream closes at the end of this statement,
        // which completes the script before it is made executable.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (folder.path() / "opened.tmp").string()
                               << "\" && mv \"" << (folder.path() / "opened.tmp").string() << "\" \""
                               << (folder.path() / "opened").string() << "\"\n";
        ::chmod(program.c_str(), 0755);
        // The search path and desktop name are given explicitly, so the result does not depend on
        // the desktop the tests run under.
        opener = std::make_shared<platform::workspace::SettingsOpener>(platform::workspace::SettingsOpener::Options{
            .searchPath = folder.path().string(), .currentDesktop = std::string("GNOME")});
    }

    // Opens a window with one row per permission and returns its root item, or null if the QML
    // could not be created. Callers must check for null before looking up rows.
    QQuickItem* show(std::vector<std::shared_ptr<Permission>> permissions, int height = 140) {
        // The old view goes first because its QML still refers to items of the model replaced on
        // the next line.
        view.reset();
        list = std::make_unique<PermissionListModel>(PermissionManagementController::make(std::move(permissions)), opener);
        view = std::make_unique<QQuickView>();
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(460, height);
        view->setColor(Qt::white);
        // Has to run before the QML is loaded, since that text imports the module by name.
        addPermissionViews(*view->engine());
        // Set before the component is created, because the list binds to rows as it comes up.
        view->rootContext()->setContextProperty("rows", QVariant::fromValue(list->items()));
        QQmlComponent component(view->engine());
        // A transition duration of 0 puts rows in their final state at once, so images and opacity
        // checks catch no animation halfway. The width of 440 leaves a margin of 10 on each side
        // of the 460 window.
        component.setData("import QtQuick\nimport Wexlo.Permissions\n"
                          "Item { PermissionManagementView { objectName: \"list\"; x: 10; y: 10; width: 440;"
                          " transitionDuration: 0; permissions: rows } }",
                          QUrl("qrc:/rows.qml"));
        // Does not stop the function, which returns a pointer; the null result below lets the
        // caller end the test.
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        auto* root = qobject_cast<QQuickItem*>(component.create(view->engine()->rootContext()));
        if (root == nullptr) return nullptr;
        view->setContent(QUrl(), &component, root);
        view->show();
        return root;
    }

    // Rows are found by object name, formed from the permission's id.
    QQuickItem* row(const QString& id) { return WexTesting::find<QQuickItem>(view->rootObject(), "row-" + id); }
    static QVariant property(QQuickItem* item, const char* name) { return item->property(name); }
    static QString text(QQuickItem* row, const char* name) {
        return WexTesting::findByName(row, name)->property("text").toString();
    }

    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::workspace::SettingsOpener> opener;
    // Declared before the view, so on destruction the view goes first and its QML does not outlive
    // these items.
    std::unique_ptr<PermissionListModel> list;
    std::unique_ptr<QQuickView> view;
};

TEST_F(PermissionRowsTest, GoldenRowsOfDecidedStatuses) {
    const struct {
        const char* golden;
        PermissionStatus status;
    } rows[] = {
        {"row-authorized", PermissionStatus::authorized()},
        {"row-denied", PermissionStatus::denied()},
        {"row-failure-with-suggestion", PermissionStatus::failure(kSuggested)},
        {"row-custom",
         PermissionStatus::custom("The system doesn't allow apps to check the status of this permission.", true)},
    };
    // Each pass calls show again, so no row state carries over from one image to the next.
    for (const auto& entry : rows) {
        auto permission = std::make_shared<ScriptedPermission>("Permission", PermissionRequirement::optional(), entry.status);
        ASSERT_NE(show({permission}), nullptr);
        auto* item = row("Permission");
        ASSERT_NE(item, nullptr);
        // Grabbing earlier could catch the row before its first read had arrived.
        ASSERT_TRUE(WexTesting::waitFor([&] { return property(item, "initialStatusFetched").toBool(); }));
        WexTesting::expectPlainTextOnly(view->rootObject());
        auto* listItem = WexTesting::find<QQuickItem>(view->rootObject(), "list");
        // The width is fixed but the height follows the content, so rows with a banner give taller
        // images.
        WexTesting::expectMatchesGolden(
            WexTesting::grab(listItem, QSize(440, static_cast<int>(listItem->height()))), entry.golden);
    }
}

// The switch asks; while the request waits it cannot be operated; a refusal
// turns it off and shows the symbol, the banner and the button, which opens
// the permission's own settings page.
TEST_F(PermissionRowsTest, TheSwitchWaitsForTheRequest) {
    auto permission = std::make_shared<ScriptedPermission>("NotificationPermission", PermissionRequirement::optional());
    // Keeps the request open until releaseRequest, which makes the waiting state long enough to
    // examine.
    permission->holdRequests = true;
    permission->setRequestAnswer(PermissionStatus::denied());
    permission->setSettingsTarget(platform::workspace::SettingsTarget::notifications);
    ASSERT_NE(show({permission}), nullptr);
    auto* item = row("NotificationPermission");
    ASSERT_NE(item, nullptr);
    auto* grantSwitch = WexTesting::find<QQuickItem>(item, "grantSwitch");
    // The switch can be operated only after the first status read, so clicking without this wait
    // could be lost.
    ASSERT_TRUE(WexTesting::waitFor([&] { return grantSwitch->isEnabled(); }));
    EXPECT_FALSE(WexTesting::find<QQuickItem>(item, "banner")->isVisible());
    EXPECT_EQ(property(grantSwitch, "opacity").toDouble(), 1.0);

    WexTesting::click(grantSwitch);
    ASSERT_TRUE(WexTesting::waitFor([&] { return permission->requests == 1; }));
    // Checked without a wait: the row is already marked as waiting when the permission receives
    // the request.
    EXPECT_TRUE(property(item, "waitingForResponse").toBool());
    EXPECT_FALSE(grantSwitch->isEnabled());
    WexTesting::click(grantSwitch);
    // The second click met a disabled switch, so no further request was made.
    EXPECT_EQ(permission->requests, 1);

    permission->releaseRequest();
    ASSERT_TRUE(WexTesting::waitFor([&] { return !property(item, "waitingForResponse").toBool(); }));
    EXPECT_FALSE(property(grantSwitch, "checked").toBool());
    // The switch is hidden by opacity, going from 1 to 0, so its opacity is what tells the two
    // states apart.
    EXPECT_EQ(property(grantSwitch, "opacity").toDouble(), 0.0);
    EXPECT_EQ(WexTesting::findByName(item, "statusSymbol")->property("symbol").toString(), "xmark");
    EXPECT_EQ(text(item, "bannerMessage"), "Permission denied");
    // The wrapper must hold the same answer as the row, since the request went through it.
    EXPECT_EQ(list->controller()->managedPermissions()[0]->currentStatus(), PermissionStatus::denied());

    auto* button = WexTesting::find<QQuickItem>(item, "openSystemSettings");
    ASSERT_TRUE(button->isVisible());
    WexTesting::click(button);
    // The script runs as a separate process, so its file appears some time after the click.
    ASSERT_TRUE(WexTesting::waitFor([&] { return std::filesystem::exists(folder.path() / "opened"); }));
    std::ifstream opened(folder.path() / "opened");
    // The script prints one argument per line, so this text means exactly one argument was passed.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(opened), {}), "notifications\n");
}

// A change made elsewhere shows when the application becomes active again;
// a permission with no settings page has no button.
TEST_F(PermissionRowsTest, ActivationReadsTheStatusAgain) {
    auto permission = std::make_shared<ScriptedPermission>("MusicLibraryPermission", PermissionRequirement::optional(),
                                                           PermissionStatus::authorized());
    // The restricted status set later would normally bring the settings button; having no target
    // is what must hide it.
    permission->setSettingsTarget(std::nullopt);
    ASSERT_NE(show({permission}), nullptr);
    auto* item = row("MusicLibraryPermission");
    // Both conditions are needed: the count shows the read began, the property that its answer
    // reached the row.
    ASSERT_TRUE(WexTesting::waitFor([&] { return permission->fetches == 1 && property(item, "initialStatusFetched").toBool(); }));
    EXPECT_EQ(WexTesting::findByName(item, "statusSymbol")->property("symbol").toString(), "checkmark");

    // Changes what later reads return. The fetch count below confirms that none took place before
    // activation.
    permission->setStatus(PermissionStatus::restricted());
    // The signal is emitted by hand, so the test does not rely on a window manager changing the
    // focus.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    // The condition is never true; the 20 milliseconds give an unwanted read time to show up in
    // the count.
    WexTesting::waitFor([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(permission->fetches, 1) << "only becoming active reads again";
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(WexTesting::waitFor([&] { return text(item, "bannerMessage") == "Blocked by system restrictions"; }));
    // One read at the start and one on activation. An extra read would show the same banner, so
    // the count is checked as well.
    EXPECT_EQ(permission->fetches, 2);
    EXPECT_FALSE(WexTesting::find<QQuickItem>(item, "openSystemSettings")->isVisible());
}

} // namespace
} // namespace Wexlo
