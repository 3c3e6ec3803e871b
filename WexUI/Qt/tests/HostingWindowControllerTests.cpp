// The hosting window controller: its window is the factory's, and willClose
// runs for every way of closing it, not for a hide.

#include "WexUI/Qt/HostingWindowController.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWindow>

#include <gtest/gtest.h>

using WexUI::HostingWindowController;

// Each row ends a shown window in its own way and states how many willClose calls that must give.
// For each row a new controller is built round a bare QWindow, shown, awaited until exposed, ended
// by the row's function, then shown and closed once more. The count runs on through both rounds,
// so the last check also proves that a hide leaves the next close reported.
TEST(HostingWindowController, WillCloseRunsForEveryCloseButNotForAHide) {
    struct Case {
        const char* name;
        std::function<void(HostingWindowController&)> end;
        int closes;
    };
    const std::vector<Case> cases = {
        {"close()", [](HostingWindowController& controller) { controller.close(); }, 1},
        {"the window manager's close",
         [](HostingWindowController& controller) {
             // Sent straight to the window, the event passes through neither of the two close()
             // calls that the other rows use.
             QCloseEvent event;
             QCoreApplication::sendEvent(controller.window(), &event);
         },
         1},
        {"the window's own close", [](HostingWindowController& controller) { controller.window()->close(); }, 1},
        {"a hide", [](HostingWindowController& controller) { controller.window()->hide(); }, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        QWindow* made = nullptr;
        HostingWindowController controller(std::make_unique<QWindow>(), [&](QObject& root) -> QWindow& {
            // The cast holds because the root handed to the factory is the QWindow given as the
            // first argument.
            made = static_cast<QWindow*>(&root);
            made->resize(200, 100);
            return *made;
        });
        EXPECT_EQ(controller.window(), made);
        int closes = 0;
        controller.willClose = [&](HostingWindowController& closing) {
            EXPECT_EQ(&closing, &controller);
            ++closes;
        };
        controller.showWindow();
        ASSERT_TRUE(WexTesting::waitFor([&] { return made->isExposed(); }));
        test.end(controller);
        EXPECT_EQ(closes, test.closes);
        EXPECT_FALSE(made->isVisible());
        // Shown again, the same window reports its next close again.
        controller.showWindow();
        ASSERT_TRUE(WexTesting::waitFor([&] { return made->isExposed(); }));
        controller.close();
        // The count is not reset between rounds: the hide row goes from 0 to 1, the others from 1
        // to 2.
        EXPECT_EQ(closes, test.closes + 1);
    }
}
