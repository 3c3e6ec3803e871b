#pragma once

// The action HUD as a small frameless window that never takes focus: a
// title and a subtitle as plain text and, for volume and brightness, a level
// bar, in the desktop palette's light or dark appearance. It sits centred
// near the top of the primary screen's free area.
//
// Objects by name: "actionHUDTitle", "actionHUDSubtitle" (QLabel, plain
// text; the subtitle hidden when empty), "actionHUDLevel" (hidden without a
// level; the Double property "level"). The window's title is the title and
// the subtitle, joined by ", " (the name the desktop gives it).
//
// ActionHUDWindowPresenter is the controller's presenter over one such
// window, made at the first show; it is called on the Qt thread. A process
// without a widget application object shows nothing.
//
//   auto presenter = std::make_shared<ActionHUDWindowPresenter>();
//   auto hud = ActionHUDController::make(platform::dispatch::mainQueue(), presenter, options);

#include "WexUI/HUD/ActionHUDPresenter.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace WexUI {

class ActionHUDWindow : public QWidget {
public:
    static constexpr QSize kSize{300, 84};

    ActionHUDWindow();
    // dark: none takes the desktop palette's.
    void setContent(const ActionHUDContent& content, std::optional<bool> dark = std::nullopt);
    bool isDark() const { return dark_; }
    // Centred near the top of the primary screen's free area.
    void placeOnPrimaryScreen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool dark_ = false;
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* level_;
};

class ActionHUDWindowPresenter final : public ActionHUDPresenter {
public:
    ActionHUDWindowPresenter() = default;
    // The window goes with the Qt loop's next turn (the last owner may be off the Qt thread).
    ~ActionHUDWindowPresenter() override;

    void show(const ActionHUDContent& content) override;
    void hide() override;
    // None before the first show.
    ActionHUDWindow* window() const { return window_; }

private:
    QPointer<ActionHUDWindow> window_;
};

} // namespace WexUI
