// The real settings window behind the application's interface, over the
// settings tests' environment: a tab link sent up the responder chain
// reaches it as the window's tab controller.

#include "Wexlo/App/PreferencesWindowPresenter.hpp"

#include "Wexlo/App/ActionRouter.hpp"

#include "Wexlo/Settings/UpdateAvailableTitlebarAccessoryController.hpp"
#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/tests/SettingsTestEnvironment.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PreferencesWindowPresenter, AnswersTabActionsAsTheWindowsTabController) {
    WexloSettingsTesting::SettingsTestEnvironment test;
    Wexlo::PreferencesWindowPresenter presenter(Wexlo::PreferencesWindowController::instantiate(test.environment));
    presenter.showWindow();
    test.settle();
    QObject* keyWindow = presenter.window();
    const Wexlo::ActionRouter router(
        {.focusWidget = [] { return static_cast<QWidget*>(nullptr); }, .keyWindow = [&] { return keyWindow; }});
    auto* tabs = presenter.controller()->tabController();
    ASSERT_TRUE(tabs);
    for (const char* tab : {"audio", "general"}) {
        EXPECT_TRUE(router.sendAction("selectWexloPreferencesTab:", QString(tab)));
        test.settle();
        EXPECT_EQ(tabs->selectedIdentifier(), tab);
    }
    presenter.selectTab("widgets");
    test.settle();
    EXPECT_EQ(tabs->selectedIdentifier(), "widgets");
}

} // namespace
