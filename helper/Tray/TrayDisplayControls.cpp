/*
 * Puts a night light switch and a keyboard light submenu into the tray's menu and keeps them in
 * step with a controller. Clicks only write to the controller; the entries change when its values
 * do, through observers that post a refresh() to the main queue. Each refresh reads all values
 * again and rebuilds the placement of the entries, so the order in which the values change does
 * not matter. The observers hold the shared entries weakly, so a refresh cannot keep them alive.
 */
#include "helper/Tray/TrayDisplayControls.hpp"

#include "helper/Localization/HelperStrings.hpp"
#include "helper/Tray/HelperTray.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexCore/Display/DisplayFeaturesController.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <cmath>
#include <string>
#include <vector>

namespace WexloHelper {

struct TrayDisplayControls::Entries {
    Entries(HelperTray& tray, std::shared_ptr<WexCore::DisplayFeaturesController> features)
        : menu(tray.menu()), features(std::move(features)), levelGroup(&keyboardMenu) {}

    QMenu& menu;
    const std::shared_ptr<WexCore::DisplayFeaturesController> features;
    QAction* nightLight = nullptr;
    // Ours, not the tray menu's: it goes with these entries.
    QMenu keyboardMenu;
    // Declared after keyboardMenu, its parent, so it is destroyed first and the menu does not try
    // to delete a member. The group is exclusive: checking one level unchecks the others.
    QActionGroup levelGroup;
    std::vector<QAction*> levels;
    QAction* separator = nullptr;
    std::vector<WexBase::Cancellable> observations;

    // The entries shown now, in the menu's order.
    void refresh() {
        const bool night = features->isNightShiftAvailable().value();
        const bool keyboard = features->isKeyboardBacklightAvailable().value();
        nightLight->setEnabled(!features->shouldDisableNightShiftControls().value());
        nightLight->setChecked(features->nightShift().value().isActive);
        keyboardMenu.menuAction()->setEnabled(!features->shouldDisableKeyboardControls().value());
        const float level = features->keyboardBacklight().value().brightness;
        // Needs levels filled in the order of kLevels. A level of 0.6 is 0.1 from 0.5 and 0.15
        // from 0.75, so "50 %" is checked; on a tie, as at 0.125, the strict comparison keeps the
        // lower level.
        std::size_t nearest = 0;
        for (std::size_t i = 1; i < levels.size(); ++i) {
            if (std::fabs(kLevels[i] - level) < std::fabs(kLevels[nearest] - level)) nearest = i;
        }
        // setChecked() does not emit triggered, so showing a level does not write it back to the
        // controller.
        levels[nearest]->setChecked(true);

        // Taking an entry out does not delete it. All three leave first, so those put back stand
        // in the right order and an unavailable one stays out.
        for (auto* entry : {nightLight, keyboardMenu.menuAction(), separator}) menu.removeAction(entry);
        // With no "trayShowDevices" entry the anchor stays null, and insertAction() then appends
        // at the end.
        QAction* anchor = nullptr;
        for (auto* action : menu.actions()) {
            if (action->objectName() == "trayShowDevices") anchor = action;
        }
        if (night) menu.insertAction(anchor, nightLight);
        if (keyboard) menu.insertAction(anchor, keyboardMenu.menuAction());
        if (night || keyboard) menu.insertAction(anchor, separator);
    }
};

TrayDisplayControls::TrayDisplayControls(HelperTray& tray, std::shared_ptr<WexCore::DisplayFeaturesController> features)
    : entries_(std::make_shared<Entries>(tray, std::move(features))) {
    auto& entries = *entries_;
    const auto& controller = entries.features;

    entries.nightLight = new QAction(QString::fromStdString(HelperStrings::trayNightLight()), &entries.menu);
    entries.nightLight->setObjectName("trayNightLight");
    entries.nightLight->setCheckable(true);
    // The lambda holds its own shared pointer to the controller, copied from the reference.
    QObject::connect(entries.nightLight, &QAction::triggered, [controller] {
        auto state = controller->nightShift().value();
        // Flips the controller's value, not the action's check mark, which Qt has already toggled
        // by now; the next refresh sets the mark from the controller.
        state.isActive = !state.isActive;
        controller->setNightShift(state);
    });

    entries.keyboardMenu.setTitle(QString::fromStdString(HelperStrings::trayKeyboardBacklight()));
    entries.keyboardMenu.menuAction()->setObjectName("trayKeyboardBacklight");
    for (const float level : kLevels) {
        const auto text = level == 0.0F ? HelperStrings::trayKeyboardBacklightOff()
                                        : std::to_string(static_cast<int>(std::lround(level * 100))) + " %";
        auto* action = entries.keyboardMenu.addAction(QString::fromStdString(text));
        action->setObjectName("trayKeyboardLevel");
        action->setCheckable(true);
        entries.levelGroup.addAction(action);
        QObject::connect(action, &QAction::triggered, [controller, level] {
            // The present state is copied and only its brightness replaced, so its other fields
            // are kept.
            auto light = controller->keyboardBacklight().value();
            light.brightness = level;
            controller->setKeyboardBacklight(light);
        });
        entries.levels.push_back(action);
    }

    entries.separator = new QAction(&entries.menu);
    entries.separator->setSeparator(true);

    // A value's observers hear it before it is stored: the entries read them
    // all on the main queue's next turn.
    const auto refresh = [weak = std::weak_ptr(entries_)](const auto&) {
        platform::dispatch::postToMain(weak, [](Entries& later) { later.refresh(); });
    };
    entries.observations.push_back(controller->isNightShiftAvailable().sink(refresh));
    entries.observations.push_back(controller->shouldDisableNightShiftControls().sink(refresh));
    entries.observations.push_back(controller->nightShift().sink(refresh));
    entries.observations.push_back(controller->isKeyboardBacklightAvailable().sink(refresh));
    entries.observations.push_back(controller->shouldDisableKeyboardControls().sink(refresh));
    entries.observations.push_back(controller->keyboardBacklight().sink(refresh));
    // Shows the present values at once, without waiting for a change; the levels must exist by
    // now.
    entries.refresh();
}

TrayDisplayControls::~TrayDisplayControls() {
    auto& entries = *entries_;
    // The observers end before the entries are taken out of the menu.
    entries.observations.clear();
    for (auto* entry : {entries.nightLight, entries.keyboardMenu.menuAction(), entries.separator}) entries.menu.removeAction(entry);
}

} // namespace WexloHelper
