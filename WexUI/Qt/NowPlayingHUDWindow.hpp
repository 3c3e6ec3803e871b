#pragma once

// The Now Playing HUD as a small frameless window that never takes focus,
// in the content's style: compact (the artwork small beside the title, the
// subtitle and the application's name) or large (the artwork above the
// title, the subtitle and the album). Titles and names are plain text. It
// takes the desktop palette's light or dark appearance and sits in the top
// right corner of the primary screen's free area.
//
// Objects by name: "nowPlayingHUDArtwork" (QLabel with the artwork, or a
// drawn note without one), "nowPlayingHUDTitle", "nowPlayingHUDSubtitle",
// "nowPlayingHUDDetail" (the application's name in compact, the album in
// large) (QLabel, plain text, hidden when empty).
//
// NowPlayingHUDWindowPresenter is the controller's presenter over one such
// window, made at the first show; it is called on the Qt thread. A process
// without a widget application object shows nothing.

#include "WexUI/HUD/NowPlayingHUDPresenter.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QBoxLayout;

namespace WexUI {

class NowPlayingHUDWindow : public QWidget {
public:
    static constexpr QSize kCompactSize{340, 80};
    static constexpr QSize kLargeSize{300, 380};

    NowPlayingHUDWindow();
    // dark: none takes the desktop palette's.
    void setContent(const NowPlayingHUDContent& content, std::optional<bool> dark = std::nullopt);
    bool isDark() const { return dark_; }
    WexCore::NowPlayingHUDStyle hudStyle() const { return style_; }
    // In the top right corner of the primary screen's free area.
    void placeOnPrimaryScreen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool dark_ = false;
    WexCore::NowPlayingHUDStyle style_ = WexCore::NowPlayingHUDStyle::compact;
    QLabel* artwork_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* detail_;
    QBoxLayout* layout_;
    QBoxLayout* texts_;
};

class NowPlayingHUDWindowPresenter final : public NowPlayingHUDPresenter {
public:
    NowPlayingHUDWindowPresenter() = default;
    // The window goes with the Qt loop's next turn (the last owner may be off the Qt thread).
    ~NowPlayingHUDWindowPresenter() override;

    void show(const NowPlayingHUDContent& content) override;
    void hide() override;
    // None before the first show.
    NowPlayingHUDWindow* window() const { return window_; }

private:
    QPointer<NowPlayingHUDWindow> window_;
};

} // namespace WexUI
