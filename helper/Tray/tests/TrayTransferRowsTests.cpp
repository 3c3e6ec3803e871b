// The rows of the Host Swap transfers under way in the tray offscreen, as a
// user meets them: before the devices, each naming its headset (plain text)
// and where it stands; a running one cancels from its row, one whose headset
// asks to compare a number confirms it there too; a headset being connected
// again after a failed transfer shows without choices; ended ones go.

#include "helper/Tray/HelperTray.hpp"
#include "helper/Tray/TrayDeviceModel.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using Progress = WexUI::HostSwapTransferProgress;
using State = WexCore::ModernHostSwapTransferState;

Progress transferOf(std::string id, State state, bool finished = false,
                    Progress::Reacquisition reacquisition = Progress::Reacquisition::none) {
    Progress progress;
    progress.transferID = std::move(id);
    progress.peripheralName = "Kim's Buds & Co";
    progress.longText = state.localizedDescription(progress.peripheralName, "Desk", false);
    progress.state = std::move(state);
    progress.isFinished = finished;
    progress.reacquisition = reacquisition;
    return progress;
}

// Opens a row's submenu by moving the pointer onto it.
QMenu* openRow(QMenu& menu, QAction* row) {
    QTest::mouseMove(&menu, menu.actionGeometry(row).center());
    if (!WexTesting::waitFor([&] { return row->menu() && row->menu()->isVisible(); })) return nullptr;
    return row->menu();
}

TEST(TrayTransferRows, EachTransferUnderWayShowsWhereItStandsAndCancelsOrConfirmsFromItsRow) {
    std::vector<std::string> calls;
    TrayDeviceModel devices;
    auto tray = HelperTray::makeWithoutIcon(
        {.cancelTransfer = [&](const std::string& id) { calls.push_back("cancel " + id); },
         .answerComparison = [&](const std::string& id, bool accepted) {
             calls.push_back(std::string(accepted ? "accept " : "refuse ") + id);
         }},
        devices);
    tray->showTransfers({
        transferOf("SENDING", State::LocalDeviceReleased{}),
        transferOf("COMPARING", State::LocalDeviceNumericComparison{{"004821"}}),
        transferOf("REPAIRING", State::Cancelled{}, true, Progress::Reacquisition::running),
        transferOf("DONE", State::LocalDeviceAcquired{}, true),
    });
    auto& menu = tray->menu();
    std::vector<QAction*> rows;
    std::vector<std::string> texts;
    for (auto* action : menu.actions()) {
        if (action->objectName() != "trayTransfer") continue;
        rows.push_back(action);
        texts.push_back(action->text().toStdString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Kim's Buds && Co — Waiting for Desk",
                         "Kim's Buds && Co — Confirm that the device shows 004821 to finish transferring it to this computer",
                         "Kim's Buds && Co — Connecting Kim's Buds && Co"}));
    ASSERT_EQ(rows.size(), 3u);
    // Before this computer's devices (here their placeholder).
    EXPECT_LT(menu.actions().indexOf(rows.back()), menu.actions().indexOf(WexTesting::find<QAction>(&menu, "trayNoDevices")));
    // The re-pairing offers nothing to choose.
    EXPECT_EQ(rows[2]->menu(), nullptr);
    EXPECT_FALSE(rows[2]->isEnabled());

    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(WexTesting::waitFor([&] { return menu.isVisible(); }));
    const auto choices = [](QMenu& submenu) {
        std::vector<std::string> names;
        for (auto* action : submenu.actions()) names.push_back(action->objectName().toStdString() + ":" + action->text().toStdString());
        return names;
    };
    const auto click = [](QMenu& submenu, const char* name) {
        QTest::mouseClick(&submenu, Qt::LeftButton, {},
                          submenu.actionGeometry(WexTesting::find<QAction>(&submenu, name)).center());
    };
    auto* sending = openRow(menu, rows[0]);
    ASSERT_NE(sending, nullptr);
    EXPECT_EQ(choices(*sending), std::vector<std::string>{"trayTransferCancel:Cancel Transfer"});
    click(*sending, "trayTransferCancel");
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(WexTesting::waitFor([&] { return menu.isVisible(); }));
    auto* comparing = openRow(menu, rows[1]);
    ASSERT_NE(comparing, nullptr);
    EXPECT_EQ(choices(*comparing), (std::vector<std::string>{"trayTransferConfirm:The Numbers Match",
                                                             "trayTransferCancel:Cancel Transfer"}));
    click(*comparing, "trayTransferConfirm");
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel SENDING", "accept COMPARING"}));
    menu.hide();

    // Once they end, their rows go.
    tray->showTransfers({transferOf("SENDING", State::Cancelled{}, true)});
    EXPECT_EQ(WexTesting::find<QAction>(&menu, "trayTransfer"), nullptr);
}

} // namespace
} // namespace WexloHelper
