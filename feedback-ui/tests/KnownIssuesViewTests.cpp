/*
 * Shows the known-issues list by itself in a small QML scene and checks its layout, copying, row
 * identity and literal text. Issues flow from a published vector through KnownIssuesModel to the
 * view, which makes one card for each row. Tests set the vector, call showList() to build the
 * scene for a system version, and wait until cards() reports the expected rows. One test publishes
 * again while the scene is up, to follow the change through model and cards.
 */
#include "feedback-ui/KnownIssuesModel.hpp"

#include "TellkitScene.hpp"

#include "platform/ui/Pasteboard.hpp"

#include "testing/ui/GoldenImage.hpp"

#include "WexFoundation/Concurrency/Published.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlContext>
#include <QTest>

#include <map>

namespace TellkitUI {
namespace {

using TellkitCore::KnownIssue;
using TellkitUITesting::TellkitScene;

// The name "issues" is resolved from the root context, so it must match the property that
// showList() sets.
const QByteArray listScene = R"(
import QtQuick
import Wexlo.Ui
import TellkitUI
Rectangle {
    color: Theme.windowBackground
    KnownIssuesView { objectName: "knownIssues"; anchors.fill: parent; viewModel: issues }
}
)";

// The published list is declared before the scene, so it outlives the engine and the model that
// the engine owns.
struct KnownIssuesFixture : ::testing::Test {
    WexFoundation::Published<std::vector<KnownIssue>> published;
    TellkitScene scene;
    KnownIssuesModel* model = nullptr;

    // The model goes into the engine's root context before the scene loads.
    QQuickItem* showList(int osMajor, QSize size = {540, 620}) {
        scene.view = WexTesting::showScene(listScene, size, [&](QQmlEngine& engine) {
            scene.environment = &addModule(engine, scene.services);
            platform::ui::setThemeOSMajorVersion(engine, osMajor);
            // Parented to the engine, which deletes it. The pointer is good only for the current
            // scene, and the next showList() replaces it.
            model = new KnownIssuesModel(published, &engine);
            engine.rootContext()->setContextProperty("issues", model);
        });
        return scene.view ? scene.view->rootObject() : nullptr;
    }
    // The card of each row the list has made, by the issue's id.
    std::map<QString, QQuickItem*> cards() {
        std::map<QString, QQuickItem*> found;
        auto* list = WexTesting::find<QQuickItem>(scene.view->rootObject(), "knownIssuesList");
        if (!list || !model) return found;
        for (int row = 0; row < model->rowCount(); ++row) {
            QQuickItem* card = nullptr;
            // The list returns null for a row whose card it has not made yet. Such rows are left
            // out, so tests wait for the map to reach its full size before using it.
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, row));
            if (card) found[card->property("issueID").toString()] = card;
        }
        return found;
    }
};

const std::vector<KnownIssue> threeIssues = {
    {"audio-1", "Audio may stutter for a moment after the headset reconnects."},
    {"battery-2", "The battery level of the left bud can lag behind by up to five minutes while charging in the case."},
    {"menu-3", "The menu-bar icon stays grey after waking from sleep."},
};

TEST_F(KnownIssuesFixture, EmptyListShowsTheHeaderOverAtLeast260Pixels) {
    auto* root = showList(26, {540, 400});
    ASSERT_TRUE(root);
    // The implicit height is what the view asks for, not what it gets: the scene is 400 high, yet
    // the value stays 260.
    EXPECT_EQ(WexTesting::find<QQuickItem>(root, "knownIssues")->implicitHeight(), 260);
    WexTesting::expectMatchesGolden(WexTesting::grab(root, {540, 400}), "known-issues-empty");
    // Before the bar, the header sits above the list, which keeps its 260.
    auto* old = showList(14, {540, 400});
    ASSERT_TRUE(old);
    auto* header = WexTesting::find<QQuickItem>(old, "knownIssuesHeader");
    ASSERT_TRUE(header);
    EXPECT_EQ(WexTesting::find<QQuickItem>(old, "knownIssues")->implicitHeight(), header->height() + 260);
}

TEST_F(KnownIssuesFixture, ThreeIssuesInBothLooks) {
    published.set(threeIssues);
    // The same issues are shown twice, each time with a fresh scene and model and its own golden
    // picture.
    for (const auto& [major, golden] : {std::pair{26, "known-issues-glass"}, std::pair{14, "known-issues-material"}}) {
        auto* root = showList(major);
        ASSERT_TRUE(root);
        ASSERT_TRUE(WexTesting::waitFor([&] { return cards().size() == 3; }));
        // Every card spans the list's width less the insets.
        for (const auto& [id, card] : cards()) EXPECT_EQ(card->width(), 540 - 44) << id.toStdString();
        WexTesting::expectMatchesGolden(WexTesting::grab(root, {540, 620}), golden);
    }
}

TEST_F(KnownIssuesFixture, CopyLeavesExactlyThatCardsMessageAsPlainText) {
    published.set(threeIssues);
    auto* root = showList(26);
    ASSERT_TRUE(root);
    ASSERT_TRUE(WexTesting::waitFor([&] { return cards().size() == 3; }));
    // The clipboard is filled with both HTML and text first, so that an old format surviving the
    // copy would show up in the last check. The clipboard takes ownership of the object.
    auto mime = new QMimeData;
    mime->setHtml("<p>old</p>");
    mime->setText("old");
    QGuiApplication::clipboard()->setMimeData(mime);

    auto* card = cards().at("battery-2");
    // The click is sent to the window, so the card's centre has to be converted from the card's
    // own coordinates to the scene's.
    const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
    QTest::mouseClick(scene.view.get(), Qt::RightButton, Qt::NoModifier, centre.toPoint());
    auto* menu = WexTesting::findByName(card, "issueMenu");
    ASSERT_TRUE(menu);
    // The entry is clicked only after the menu reports that it is open.
    ASSERT_TRUE(WexTesting::waitFor([&] { return menu->property("opened").toBool(); }));
    auto* copy = WexTesting::find<QQuickItem>(menu, "copyIssue");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->property("text").toString(), "Copy");
    WexTesting::click(copy);

    // Index 1 is battery-2, the card that was clicked; the text of a neighbouring card would not
    // pass.
    ASSERT_TRUE(WexTesting::waitFor([] { return platform::ui::Pasteboard::string() == threeIssues[1].message; }));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Comparing the whole list of formats shows that the earlier HTML is gone, not merely that the
    // new text was added.
    EXPECT_EQ(data->formats(), QStringList{"text/plain"});
}

TEST_F(KnownIssuesFixture, RowsKeepTheirIdentityWhenTheIssuesChange) {
    published.set(threeIssues);
    auto* root = showList(26);
    ASSERT_TRUE(root);
    ASSERT_TRUE(WexTesting::waitFor([&] { return cards().size() == 3; }));
    // Keeps the card pointers, so that the same card can be told from an equal one made anew.
    const auto before = cards();

    // menu-3 moves to the front, audio-1 gets a new text, battery-2 goes, new-4 comes.
    published.set({threeIssues[2], {"audio-1", "Audio stutters less since 2.1."}, {"new-4", "A new issue."}});
    // The count is 3 both before and after the change, so it would be met at once by the old rows;
    // the wait for new-4 makes sure the update has arrived.
    ASSERT_TRUE(WexTesting::waitFor([&] { return cards().size() == 3 && cards().contains("new-4"); }));
    const auto after = cards();
    // The same pointer means the card was kept while its row moved from last to first, and not
    // destroyed and built again.
    EXPECT_EQ(after.at("menu-3"), before.at("menu-3"));
    EXPECT_EQ(after.at("audio-1"), before.at("audio-1"));
    EXPECT_FALSE(after.contains("battery-2"));
    // The new text has to reach the card that was kept, since no new one is made for this issue.
    EXPECT_EQ(after.at("audio-1")->property("message").toString(), "Audio stutters less since 2.1.");
    ASSERT_EQ(model->rowCount(), 3);
    const std::vector<QString> order = {model->data(model->index(0), KnownIssuesModel::issueID).toString(),
                                        model->data(model->index(1), KnownIssuesModel::issueID).toString(),
                                        model->data(model->index(2), KnownIssuesModel::issueID).toString()};
    EXPECT_EQ(order, (std::vector<QString>{"menu-3", "audio-1", "new-4"}));
    // The model's order alone does not prove the layout, so the positions of two cards are
    // compared as well.
    EXPECT_LT(after.at("menu-3")->y(), after.at("audio-1")->y());
}

TEST_F(KnownIssuesFixture, MarkupInAMessageIsShownLiterally) {
    // Mixes tags, an image source, an entity and a link. The text must come back character for
    // character, with "&amp;" not turned into "&".
    const std::string message = "<b>Bold</b> <img src=\"file:///etc/hostname\"> &amp; <a href=\"https://x.invalid\">link</a>";
    published.set({{"markup", message}});
    auto* root = showList(26);
    ASSERT_TRUE(root);
    ASSERT_TRUE(WexTesting::waitFor([&] { return cards().size() == 1; }));
    auto* text = WexTesting::find<QQuickItem>(cards().at("markup"), "issueMessage");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString().toStdString(), message);
    // The message must not be editable by the user.
    EXPECT_EQ(text->property("readOnly").toBool(), true);
}

} // namespace
} // namespace TellkitUI
