#pragma once

// The proximity card (the status window) as a small frameless window that
// never takes focus: the device's artwork (the symbol of its kind), its name
// as plain text and one gauge per battery (left, right, case, single) with
// its level and a bolt while it charges, in the light or dark appearance
// (the desktop palette's when the content names none). It sits centred near
// the bottom of the primary screen; a click anywhere on it calls `clicked`.
//
// Objects by name: "proxCardArtwork", "proxCardName" (QLabel, plain text),
// "proxCardBattery.<position>" (leftBud, rightBud, chargingCase, main: a
// QLabel whose text is "<label> <percent>%", with the Boolean property
// "charging").
//
// ProxCardWindowPresenter is the controller's presenter over one such
// window, made at the first show; it is called on the Qt thread. A process
// without a widget application object shows nothing. Each time the window
// comes up it logs "Shows the card of <device identifier>" (category
// "ProxCardWindow"), so the card's appearances can be followed where no one
// sees the screen.
//
//   auto presenter = std::make_shared<ProxCardWindowPresenter>();
//   auto card = ProxCardController::make(platform::dispatch::mainQueue(), presenter, options);

#include "WexUI/Cards/ProxCardPresenter.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QHBoxLayout;

namespace WexUI {

class ProxCardWindow : public QWidget {
public:
    static constexpr QSize kSize{380, 112};

    ProxCardWindow();
    void setContent(const ProxCardContent& content);
    void setClicked(std::function<void()> clicked) { clicked_ = std::move(clicked); }
    bool isDark() const { return dark_; }
    // Centred near the bottom of the primary screen's free area.
    void placeOnPrimaryScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> clicked_{};
    bool dark_ = false;
    QLabel* artwork_;
    QLabel* name_;
    QHBoxLayout* batteries_;
};

class ProxCardWindowPresenter final : public ProxCardPresenter {
public:
    ProxCardWindowPresenter() = default;
    // The window goes with the Qt loop's next turn (the last owner may be off the Qt thread).
    ~ProxCardWindowPresenter() override;

    void show(const ProxCardContent& content, std::function<void()> clicked) override;
    void hide() override;
    // None before the first show.
    ProxCardWindow* window() const { return window_; }

private:
    QPointer<ProxCardWindow> window_;
};

} // namespace WexUI
