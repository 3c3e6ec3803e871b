/*
 * Drives the message box presenter as a user would and checks which response each alert hands
 * back. A test presents an alert with a Replies recorder, fetches the box that appears, clicks a
 * button or presses a key, and waits for the recorder to fill. Where a test must show that no
 * further reply comes, it lets the main queue settle before it compares. The last test puts the
 * scripted presenter through the same recorder without any box.
 */
#include "platform/ui/AlertPresenter.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QApplication>
#include <QLabel>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QColor>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

// The replies an alert got, each with whether it came on the main queue.
struct Replies {
    // A list rather than a single value, so that a second reply to the same alert makes the
    // comparison with a one-element vector fail.
    std::vector<int> responses;
    // Once false it stays false: one reply off the main queue is enough to fail the check.
    bool allOnMain = true;

    AlertPresenter::Reply reply() {
        // The closure keeps a pointer to this recorder, which therefore must stay in place until
        // the alert has replied.
        return [this](int response) {
            responses.push_back(response);
            allOnMain = allOnMain && platform::dispatch::mainQueue().isCurrent();
        };
    }
};

// Runs what the main queue holds, and what that queues in turn: replies
// posted by answers and dismissals have run afterwards.
void settleMainQueue() {
    // Three rounds cover what is queued now, what that queues, and what is queued by that in turn.
    for (int round = 0; round < 3; ++round) platform::dispatch::mainQueue().sync([] {});
}

// Each test answers or dismisses its alerts before its replies end.
struct AlertPresenterTest : ::testing::Test {
    std::shared_ptr<AlertPresenter> presenter = makeMessageBoxAlertPresenter();
    // Boxes already handed out. They are only compared by address, and they let nextBox() find a
    // new alert while earlier ones are still open.
    std::set<QMessageBox*> seen;

    // The next alert box that shows.
    QMessageBox* nextBox() {
        // Stays null when the wait runs out, which the callers check. If several unseen boxes are
        // visible, the last in Qt's list wins, so a test that cares which alert it holds must call
        // this after each present().
        QMessageBox* found = nullptr;
        WexTesting::waitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible() && !seen.contains(box)) found = box;
            }
            return found != nullptr;
        });
        if (found) seen.insert(found);
        return found;
    }

    static std::vector<std::string> titles(QMessageBox* box) {
        std::vector<std::string> result;
        // Buttons are found by their object names, counted up from alertButton0; the first missing
        // number ends the list. Two buttons give 0 and 1, and the lookup of alertButton2 returns.
        for (int index = 0;; ++index) {
            auto* button = box->findChild<QPushButton*>(QString("alertButton%1").arg(index));
            if (button == nullptr) return result;
            result.push_back(button->text().toStdString());
        }
    }

};

// One row of the table: the titles asked for, the titles the box must show, the index to click and
// the response expected. The first two differ only in the row without buttons, where "OK" must
// appear.
struct ButtonCase {
    std::vector<std::string> buttons;
    std::vector<std::string> shown;
    int clicked;
    int response;
};

// The buttons show in order (none given: "OK"), the first is the default,
// texts are plain, and the clicked one replies 1000 + its index, once, on
// the main queue.
TEST_F(AlertPresenterTest, ButtonsShowInOrderAndReplyWithTheirIndex) {
    const std::vector<ButtonCase> cases = {
        {{}, {"OK"}, 0, 1000},
        {{"Quit", "Cancel"}, {"Quit", "Cancel"}, 0, 1000},
        {{"Allow", "Don't Allow", "Cancel"}, {"Allow", "Don't Allow", "Cancel"}, 2, 1002},
        {{"One", "Two", "Three", "Four"}, {"One", "Two", "Three", "Four"}, 1, 1001},
    };
    for (const auto& test : cases) {
        Replies replies;
        // Both texts carry markup on purpose: a label that took them as rich text would swallow
        // the tags, and the checks below want them kept as typed.
        presenter->present({.messageText = "<b>Headset</b> <img src='x'>", .informativeText = "<i>details</i>",
                            .buttons = test.buttons},
                           replies.reply());
        QMessageBox* box = nextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(titles(box), test.shown);
        EXPECT_EQ(box->defaultButton(), box->findChild<QPushButton*>("alertButton0"));
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("<b>Headset</b> <img src='x'>")) << "the question, not the program's name";
        WexTesting::expectPlainTextOnly(box);
        WexTesting::click(box->findChild<QPushButton*>(QString("alertButton%1").arg(test.clicked)));
        ASSERT_TRUE(WexTesting::waitFor([&] { return !replies.responses.empty(); }));
        // The queue is settled after this call and before the exact comparison, so a late abort
        // reply would show up as a second element.
        presenter->dismissAll(); // an answered alert is not answered again
        settleMainQueue();
        EXPECT_EQ(replies.responses, std::vector<int>{test.response});
        EXPECT_TRUE(replies.allOnMain);
    }
}

// Escape picks "Cancel" where there is one and does nothing otherwise.
TEST_F(AlertPresenterTest, EscapePicksCancelOnly) {
    Replies withCancel;
    presenter->present({.messageText = "Remove?", .buttons = {"Remove", "Cancel"}}, withCancel.reply());
    QMessageBox* box = nextBox();
    ASSERT_NE(box, nullptr);
    WexTesting::key(box, Qt::Key_Escape);
    ASSERT_TRUE(WexTesting::waitFor([&] { return !withCancel.responses.empty(); }));
    // "Cancel" is at index 1, hence 1001.
    EXPECT_EQ(withCancel.responses, std::vector<int>{1001});

    Replies withoutCancel;
    presenter->present({.messageText = "Done", .buttons = {"OK", "Show"}}, withoutCancel.reply());
    box = nextBox();
    ASSERT_NE(box, nullptr);
    WexTesting::key(box, Qt::Key_Escape);
    // There is no reply to wait for here, so the queue is drained first; a wrong reply to Escape
    // would otherwise arrive after the check for emptiness.
    settleMainQueue();
    EXPECT_TRUE(withoutCancel.responses.empty());
    EXPECT_TRUE(box->isVisible());
    // The box that ignored Escape must still work: Return presses the default button, "OK" at
    // index 0, and gives 1000.
    WexTesting::key(box, Qt::Key_Return);
    ASSERT_TRUE(WexTesting::waitFor([&] { return !withoutCancel.responses.empty(); }));
    EXPECT_EQ(withoutCancel.responses, std::vector<int>{1000});
}

// A named escape button takes Escape, even when another is titled "Cancel";
// Return still presses the first. The destructive one is drawn so.
TEST_F(AlertPresenterTest, EscapePicksTheNamedEscapeButton) {
    // Both keys must end at index 0, for different reasons: Escape because escapeButton names it,
    // Return because the first button is the default. Falling back to the title "Cancel" would
    // give 1002, and the destructive button 1001.
    for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
        Replies replies;
        presenter->present({.messageText = "Delete Preferences?",
                            .buttons = {"Keep Preferences", "Delete Preferences", "Cancel"},
                            .escapeButton = 0,
                            .destructiveButton = 1},
                           replies.reply());
        QMessageBox* box = nextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->buttonRole(box->findChild<QPushButton*>("alertButton1")), QMessageBox::DestructiveRole);
        WexTesting::key(box, key);
        ASSERT_TRUE(WexTesting::waitFor([&] { return !replies.responses.empty(); }));
        EXPECT_EQ(replies.responses, std::vector<int>{1000});
    }
}

// A picture given by path takes the place of the style's icon.
TEST_F(AlertPresenterTest, AnIconPathReplacesTheStylesIcon) {
    // The process id in the name keeps test processes that run at the same time from sharing the
    // file.
    const QString path = QDir::temp().filePath(QString("wexlo-alert-icon-%1.png").arg(QCoreApplication::applicationPid()));
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path));
    Replies replies;
    presenter->present({.messageText = "Goodbye", .iconPath = path.toStdString()}, replies.reply());
    QMessageBox* box = nextBox();
    ASSERT_NE(box, nullptr);
    // The picture is one solid colour, so its middle pixel is enough to tell it from the style's
    // icon.
    EXPECT_EQ(box->iconPixmap().toImage().pixelColor(32, 32), QColor(Qt::red));
    WexTesting::key(box, Qt::Key_Return);
    ASSERT_TRUE(WexTesting::waitFor([&] { return !replies.responses.empty(); }));
    QFile::remove(path);
}

// Encoded picture bytes do the same; bytes that do not decode leave the style's icon.
TEST_F(AlertPresenterTest, IconDataReplacesTheStylesIconWhenItDecodes) {
    QImage blue(64, 64, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(blue.save(&buffer, "PNG"));
    // Each pair holds the bytes and whether they decode. The first is the PNG encoded above; the
    // second lacks a PNG signature.
    for (const auto& [bytes, decodes] : std::vector<std::pair<std::vector<std::uint8_t>, bool>>{
             {std::vector<std::uint8_t>(png.begin(), png.end()), true}, {{'n', 'o', 't', 'p', 'n', 'g'}, false}}) {
        Replies replies;
        presenter->present({.messageText = "Paired", .iconData = bytes}, replies.reply());
        QMessageBox* box = nextBox();
        ASSERT_NE(box, nullptr);
        // For the bytes that do not decode this only asks that the middle pixel is not blue; the
        // alert must still open and take its answer.
        EXPECT_EQ(box->iconPixmap().toImage().pixelColor(32, 32) == QColor(Qt::blue), decodes);
        WexTesting::key(box, Qt::Key_Return);
        ASSERT_TRUE(WexTesting::waitFor([&] { return !replies.responses.empty(); }));
    }
}

// Two alerts in a row are both open; each answer reaches its own reply.
TEST_F(AlertPresenterTest, TwoInARowEachGetTheirOwnAnswer) {
    Replies first;
    Replies second;
    presenter->present({.messageText = "First", .buttons = {"A", "B"}}, first.reply());
    // Fetched before the second alert is presented, so that each pointer is known to belong to its
    // own alert.
    QMessageBox* firstBox = nextBox();
    presenter->present({.messageText = "Second", .buttons = {"C", "D"}}, second.reply());
    QMessageBox* secondBox = nextBox();
    ASSERT_NE(firstBox, nullptr);
    ASSERT_NE(secondBox, nullptr);
    // Answered in reverse order and with different indexes, 1 for the second and 0 for the first,
    // so that swapped replies would show as swapped codes.
    WexTesting::click(secondBox->findChild<QPushButton*>("alertButton1"));
    WexTesting::click(firstBox->findChild<QPushButton*>("alertButton0"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return !first.responses.empty() && !second.responses.empty(); }));
    EXPECT_EQ(first.responses, std::vector<int>{1000});
    EXPECT_EQ(second.responses, std::vector<int>{1001});
}

// dismissAll takes every open alert away; each replies abortResponse once.
TEST_F(AlertPresenterTest, DismissAllRepliesAbortOncePerAlert) {
    Replies first;
    Replies second;
    presenter->present({.messageText = "First"}, first.reply());
    presenter->present({.messageText = "Second"}, second.reply());
    // The two calls cannot return the same box, so together they prove that both alerts were open
    // before the dismissal.
    ASSERT_NE(nextBox(), nullptr);
    ASSERT_NE(nextBox(), nullptr);
    presenter->dismissAll();
    ASSERT_TRUE(WexTesting::waitFor([&] { return !first.responses.empty() && !second.responses.empty(); }));
    // Nothing is open any more; this call must not add a second abort to either list.
    presenter->dismissAll();
    settleMainQueue();
    EXPECT_EQ(first.responses, std::vector<int>{abortResponse});
    EXPECT_EQ(second.responses, std::vector<int>{abortResponse});
    // A dismissed box may still exist as a widget, so the check is that none is visible, not that
    // none is left.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget)) {
            EXPECT_FALSE(widget->isVisible());
        }
    }
}

// WEXLO_TEST_ALERT_ANSWER answers the next alert without showing it, and
// only that one.
TEST_F(AlertPresenterTest, ScriptedAnswerTakesTheNextAlertOnly) {
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_TEST_ALERT_ANSWER", "1");
    Replies answered;
    presenter->present({.messageText = "Quit?", .buttons = {"Quit", "Don't Quit", "Cancel"}}, answered.reply());
    ASSERT_TRUE(WexTesting::waitFor([&] { return !answered.responses.empty(); }));
    // The variable holds a button index: "1" picks "Don't Quit" and gives 1001, just as a click on
    // it would.
    EXPECT_EQ(answered.responses, std::vector<int>{1001});

    Replies shown;
    // The test does not clear the variable itself, so it is up to the presenter to use it once;
    // this alert has to appear and stay unanswered until it is dismissed.
    presenter->present({.messageText = "Again?"}, shown.reply());
    EXPECT_NE(nextBox(), nullptr);
    EXPECT_TRUE(shown.responses.empty());
    presenter->dismissAll();
    settleMainQueue();
    EXPECT_EQ(shown.responses, std::vector<int>{abortResponse});
}

// The scripted presenter records alerts and answers them in order.
TEST(ScriptedAlertPresenter, RecordsAndAnswersInOrder) {
    ScriptedAlertPresenter presenter;
    Replies first;
    Replies second;
    presenter.present({.messageText = "First", .buttons = {"A", "B"}}, first.reply());
    presenter.present({.messageText = "Second"}, second.reply());
    ASSERT_EQ(presenter.presented().size(), 2u);
    EXPECT_EQ(presenter.presented()[1].messageText, "Second");
    // The argument is a button index, not an alert's position: the oldest open alert, "First",
    // gets 1001. dismissAll() then aborts "Second", which leaves answer(0) nothing to answer, so
    // it returns false.
    EXPECT_TRUE(presenter.answer(1));
    presenter.dismissAll();
    EXPECT_FALSE(presenter.answer(0));
    ASSERT_TRUE(WexTesting::waitFor([&] { return !first.responses.empty() && !second.responses.empty(); }));
    EXPECT_EQ(first.responses, std::vector<int>{1001});
    EXPECT_EQ(second.responses, std::vector<int>{abortResponse});
    EXPECT_TRUE(first.allOnMain && second.allOnMain);
}

} // namespace
} // namespace platform::ui
