/*
 * Checks how an application icon is found, identified, cached and drawn. A fixture builds a small
 * desktop in a temporary folder, with entries and two themes that draw one icon name in different
 * colours, so the colour of the centre pixel tells which source supplied the picture. Lookup tests
 * call loadIcon directly; view tests show an AppIconView and read its provider's loadCount to tell
 * a reload from a mere redraw. The environment and Qt's icon theme must be set before a workspace
 * is made, which the fixture's constructor sees to.
 */
#include "feedback-ui/AppIconLookup.hpp"
#include "feedback-ui/AppIconView.hpp"

#include "TellkitScene.hpp"

#include "platform/workspace/DesktopWorkspace.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <QEvent>
#include <QIcon>
#include <QQmlContext>

#include <fstream>

namespace TellkitUI {
namespace {

using AppIconView::IconSource;
using TellkitUITesting::TellkitScene;

QImage filled(QColor color, int size = 48) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// At 48 px this reads pixel (24, 24), well away from edges that scaling could blend with the
// ground.
QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// Each call makes a new closure that paints one plain colour, so a test can see from the result
// whether the fallback was used and which one.
AppIconView::Fallback fallback(QColor color) {
    return [color] { return std::optional<QImage>(filled(color)); };
}

// Data folders with desktop entries and an icon theme, made the desktop's
// through XDG_DATA_DIRS and Qt's theme search path.
struct IconDesktopFixture : ::testing::Test {
    WexTesting::TemporaryFolder folder;
    // Built from folder, so it has to stay declared after it: members are initialised in the order
    // of declaration.
    std::filesystem::path data = folder.path() / "data";
    WexTesting::ScopedEnvironment environment;
    // Both saved values are read before the constructor's body replaces them, and the destructor
    // puts them back.
    QStringList savedSearchPaths = QIcon::themeSearchPaths();
    QString savedTheme = QIcon::themeName();

    // Prepares three kinds of Icon= line: a theme name, an absolute path and a relative path. The
    // two themes hold the same icon name in green and blue, so switching the theme must change the
    // picture while the desktop entry stays as it is.
    IconDesktopFixture() {
        entry("slack.desktop", "Icon=wexlo-chat\n");
        entry("org.example.Path.desktop", "Icon=" + (folder.path() / "red.png").string() + "\n");
        entry("org.example.Relative.desktop", "Icon=../red.png\n");
        filled(Qt::red).save(QString::fromStdString((folder.path() / "red.png").string()));
        theme("wexlotest", Qt::green);
        theme("wexlotest-blue", Qt::blue);
        // The home folder is pointed at a path that the fixture does not fill, so entries of the
        // user who runs the tests cannot take part in a lookup.
        environment.set("XDG_DATA_HOME", (folder.path() / "home").string());
        environment.set("XDG_DATA_DIRS", data.string());
        QIcon::setThemeSearchPaths({QString::fromStdString((data / "icons").string())});
        QIcon::setThemeName("wexlotest");
    }
    // Qt keeps the theme name and search paths for the whole process, so without this step later
    // tests would look for icons in a deleted folder.
    ~IconDesktopFixture() override {
        QIcon::setThemeSearchPaths(savedSearchPaths);
        QIcon::setThemeName(savedTheme);
    }
    // Writes a minimal entry. The icon text comes last and brings its own line end, so it lands
    // inside the [Desktop Entry] group.
    void entry(const std::string& name, const std::string& icon) {
        std::filesystem::create_directories(data / "applications");
        std::ofstream(data / "applications" / name) << "[Desktop Entry]\nType=Application\nName=App\nExec=true\n" << icon;
    }
    // Lays out the least a theme needs: an index that names one fixed 48 px directory, and one
    // picture in it that matches this size.
    void theme(const std::string& name, QColor color) {
        const auto root = data / "icons" / name;
        std::filesystem::create_directories(root / "48x48/apps");
        std::ofstream(root / "index.theme") << "[Icon Theme]\nName=" << name
                                            << "\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n";
        filled(color).save(QString::fromStdString((root / "48x48/apps/wexlo-chat.png").string()));
    }
    // A new workspace for each call, made after the constructor has set the environment, so that
    // it starts from the test's folders.
    std::shared_ptr<platform::workspace::DesktopWorkspace> workspace() {
        return std::make_shared<platform::workspace::DesktopWorkspace>();
    }
};

TEST(AppIconSource, IdentityIsTheIdTextAlone) {
    const QImage image = filled(Qt::red);
    // A URL source uses the same bundle(...) form as an identifier, with the path cleaned: the
    // detour through ".." disappears. An image is told apart by its cacheKey, not by comparing
    // pixels.
    const std::vector<std::pair<IconSource, std::string>> table = {
        {IconSource::bundle("org.example.App"), "bundle(org.example.App)"},
        {IconSource::url(QUrl::fromLocalFile("/usr/share/applications/../applications/app.desktop")),
         "bundle(/usr/share/applications/app.desktop)"},
        {IconSource::image(image), "image(" + std::to_string(image.cacheKey()) + ")"},
        {IconSource::current(), "current"},
    };
    for (const auto& [source, id] : table) EXPECT_EQ(source.id(), id);
    // The two sources differ just in their fallback. They must be equal and hash alike, since the
    // view uses this identity to decide whether a new source needs a load.
    const auto red = IconSource::bundle("org.example.App", fallback(Qt::red));
    const auto blue = IconSource::bundle("org.example.App", fallback(Qt::blue));
    EXPECT_EQ(red, blue);
    EXPECT_EQ(std::hash<IconSource>{}(red), std::hash<IconSource>{}(blue));
    EXPECT_FALSE(red == IconSource::bundle("org.example.Other", fallback(Qt::red)));
}

TEST_F(IconDesktopFixture, InstalledMissingWithAndWithoutFallback) {
    // The first lookup goes from the chat application's identifier to slack.desktop, from there to
    // the icon name wexlo-chat, and so to the green picture of the current theme. Red would mean
    // that the fallback had been used although the application is installed.
    const AppIconLookup lookup(workspace());
    // The chat application's identifier stands for its Linux desktop ids.
    EXPECT_EQ(centre(AppIconView::loadIcon(IconSource::bundle("com.tinyspeck.slackmacgap", fallback(Qt::red)), lookup)),
              QColor(Qt::green));
    EXPECT_EQ(centre(AppIconView::loadIcon(IconSource::bundle("org.example.Missing", fallback(Qt::red)), lookup)),
              QColor(Qt::red));
    // With neither an entry nor a fallback the result is a null image, not a placeholder.
    EXPECT_TRUE(AppIconView::loadIcon(IconSource::bundle("org.example.Missing"), lookup).isNull());
    // An absolute Icon= path is read; a relative one names nothing.
    EXPECT_EQ(centre(*lookup.appIcon(std::string_view("org.example.Path"))), QColor(Qt::red));
    EXPECT_FALSE(lookup.appIcon(std::string_view("org.example.Relative")));

    const auto desktopFile = data / "applications/slack.desktop";
    // The URL names the desktop entry itself, so the icon comes from that file's Icon= line and is
    // green as long as the file exists.
    const auto byURL = IconSource::url(QUrl::fromLocalFile(QString::fromStdString(desktopFile.string())), fallback(Qt::blue));
    EXPECT_EQ(centre(AppIconView::loadIcon(byURL, lookup)), QColor(Qt::green));
    // The same lookup object is asked again after the file is gone. Blue proves that it noticed
    // the removal and did not repeat its earlier answer.
    std::filesystem::remove(desktopFile);
    EXPECT_EQ(centre(AppIconView::loadIcon(byURL, lookup)), QColor(Qt::blue));
    EXPECT_FALSE(lookup.appIcon(QUrl("https://example.org/app.desktop")));
}

// One AppIconView of the source the test gives, 64 px.
struct IconViewFixture : IconDesktopFixture {
    TellkitScene scene;
    QQuickItem* root = nullptr;
    AppIconView::Provider* provider = nullptr;

    // Returns nothing because gtest's ASSERT_ macros need a void function; the results are left in
    // root and provider. Call it before shown or deliverAsQtDoes, which use the scene it creates.
    void show(const IconSource& source) {
        // Replaces the services' workspace before addModule hands the services to the engine, so
        // the view looks icons up in the fixture's folders.
        scene.services.workspace = workspace();
        scene.view = WexTesting::showScene(R"(
import QtQuick
import TellkitUI
Item {
    property var iconSource: firstSource
    AppIconView { objectName: "icon"; source: parent.iconSource; size: 64 }
}
)",
                                           {100, 100}, [&](QQmlEngine& engine) {
                                               addModule(engine, scene.services);
                                               // firstSource has to exist before the QML loads,
                                               // because the root item binds its iconSource to it.
                                               // Tests later set iconSource on the root to change
                                               // the view's source.
                                               engine.rootContext()->setContextProperty("firstSource",
                                                                                        QVariant::fromValue(source));
                                           });
        ASSERT_TRUE(scene.view);
        root = scene.view->rootObject();
        auto* view = WexTesting::find<QQuickItem>(root, "icon");
        ASSERT_TRUE(view);
        provider = qobject_cast<AppIconView::Provider*>(view->property("provider").value<QObject*>());
        ASSERT_TRUE(provider);
    }
    // One change reaches the application object and each window.
    void deliverAsQtDoes(QEvent::Type type) {
        QEvent event(type);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
        QCoreApplication::sendEvent(scene.view.get(), &event);
    }
    QImage shown() { return WexTesting::grab(WexTesting::find<QQuickItem>(root, "icon"), {64, 64}); }
};

TEST_F(IconViewFixture, ShowsTheInstalledIconAndRendersWithoutLoading) {
    show(IconSource::bundle("com.tinyspeck.slackmacgap", fallback(Qt::red)));
    // The load has already happened when show returns, so the count needs no wait. The picture on
    // screen does, as it is drawn later.
    EXPECT_EQ(provider->loadCount(), 1);
    ASSERT_TRUE(WexTesting::waitFor([&] { return centre(shown()) == QColor(Qt::green); }));
    // Smaller, larger and then the first size again: each grab forces a redraw, and the unchanged
    // count shows that scaling works from the picture already loaded.
    for (int size : {32, 70, 64}) {
        WexTesting::find<QQuickItem>(root, "icon")->setProperty("size", size);
        (void)shown();
    }
    EXPECT_EQ(provider->loadCount(), 1);
}

TEST_F(IconViewFixture, EachAppearanceChangeReloadsOnce) {
    show(IconSource::bundle("com.tinyspeck.slackmacgap"));
    ASSERT_EQ(provider->loadCount(), 1);
    // Long enough for any further delivery of one change to arrive.
    const auto settle = [] { WexTesting::waitFor([] { return false; }, std::chrono::milliseconds(200)); };

    // The theme is switched before the event is sent, so the reload that the event causes finds
    // the blue picture.
    QIcon::setThemeName("wexlotest-blue");
    deliverAsQtDoes(QEvent::ThemeChange);
    ASSERT_TRUE(WexTesting::waitFor([&] { return centre(shown()) == QColor(Qt::blue); }));
    settle();
    // One load from showing and one from the theme change make 2, although the event was delivered
    // to two objects.
    EXPECT_EQ(provider->loadCount(), 2);

    deliverAsQtDoes(QEvent::ApplicationPaletteChange);
    settle();
    EXPECT_EQ(provider->loadCount(), 3);
    // A second theme change, with nothing else different, must load again. Merging the deliveries
    // of one change must not swallow a later change: 1, 2, 3 and now 4.
    deliverAsQtDoes(QEvent::ThemeChange);
    settle();
    EXPECT_EQ(provider->loadCount(), 4);
}

TEST_F(IconViewFixture, ANewSourceWithTheSameIdChangesNothing) {
    show(IconSource::bundle("org.example.Missing", fallback(Qt::red)));
    ASSERT_TRUE(WexTesting::waitFor([&] { return centre(shown()) == QColor(Qt::red); }));
    // Both sources have the id bundle(org.example.Missing), so they count as equal and the new
    // blue fallback is not called. The count stays at 1 and the icon stays red.
    root->setProperty("iconSource", QVariant::fromValue(IconSource::bundle("org.example.Missing", fallback(Qt::blue))));
    EXPECT_EQ(provider->loadCount(), 1);
    EXPECT_EQ(centre(provider->icon()), QColor(Qt::red));

    // Another identifier makes another id, so this time the source is loaded and its blue fallback
    // is used.
    root->setProperty("iconSource", QVariant::fromValue(IconSource::bundle("org.example.Other", fallback(Qt::blue))));
    EXPECT_EQ(provider->loadCount(), 2);
    EXPECT_TRUE(WexTesting::waitFor([&] { return centre(shown()) == QColor(Qt::blue); }));
}

TEST_F(IconViewFixture, AMissingIconWithoutFallbackShowsNothing) {
    show(IconSource::bundle("org.example.Missing"));
    EXPECT_TRUE(provider->icon().isNull());
    // Pixel (32, 32) is the middle of the 64 px view; alpha 0 there means that nothing was painted
    // in place of the icon.
    EXPECT_EQ(qAlpha(shown().pixel(32, 32)), 0);
}

// Each view scales a copy of its own: the loaded picture keeps its size, and
// two views of one source at two sizes each show theirs.
TEST(AppIconViews, TwoViewsOfOneImageKeepTheirOwnSizes) {
    const QImage picture = filled(Qt::red, 48);
    TellkitScene scene;
    scene.view = WexTesting::showScene(R"(
import QtQuick
import TellkitUI
Item {
    AppIconView { objectName: "small"; source: shared; size: 20 }
    AppIconView { objectName: "large"; x: 30; source: shared; size: 60 }
}
)",
                                       {100, 70}, [&](QQmlEngine& engine) {
                                           addModule(engine, scene.services);
                                           engine.rootContext()->setContextProperty(
                                               "shared", QVariant::fromValue(IconSource::image(picture)));
                                       });
    ASSERT_TRUE(scene.view);
    // Each item is grabbed at its own size, so the last pixel of each grab is the corner that the
    // scaled picture has to reach.
    const QImage small = WexTesting::grab(WexTesting::find<QQuickItem>(scene.view->rootObject(), "small"), {20, 20});
    const QImage large = WexTesting::grab(WexTesting::find<QQuickItem>(scene.view->rootObject(), "large"), {60, 60});
    EXPECT_EQ(small.pixelColor(19, 19), QColor(Qt::red));
    // The 48 px picture drawn unscaled would end before pixel 59, so red in this corner proves
    // that it was enlarged to 60.
    EXPECT_EQ(large.pixelColor(59, 59), QColor(Qt::red));
    EXPECT_EQ(picture.size(), QSize(48, 48));
    auto* provider = qobject_cast<AppIconView::Provider*>(
        WexTesting::find<QQuickItem>(scene.view->rootObject(), "large")->property("provider").value<QObject*>());
    ASSERT_TRUE(provider);
    // The provider of the large view still holds the 48 px picture; the scaled copy did not
    // replace it.
    EXPECT_EQ(provider->icon().size(), QSize(48, 48));
}

} // namespace
} // namespace TellkitUI
