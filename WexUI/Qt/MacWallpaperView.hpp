#pragma once

// The desktop picture of the screen a view is on, drawn to cover the view
// (scaled keeping its aspect ratio, cropped to the middle) inside its
// rounded corners; a bundled wallpaper (macOSWallpaper()) where there is
// none. A disabled view draws it in shades of grey.
//
// GUARANTEES
// - The picture comes only from the installed DesktopPictureProvider
//   (whose reads of the desktop's wallpaper file are capped); none
//   installed, no screen, or no picture: the bundled one shows.
// - With autoUpdate the view follows the provider's stream of the screen
//   (each change shows on the main thread); without it it takes the first
//   picture only. The stream ends with the view.
//
//   auto* wallpaper = new MacWallpaperView(true, true, parent);
//   wallpaper->setCornerRadius(7);

#include "platform/display/ScreenInfo.hpp"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <thread>

namespace WexUI {

class MacWallpaperView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The screen whose picture shows; default: the one of platform::ui::screens()
        // named as the view's screen.
        std::function<std::optional<platform::display::ScreenInfo>(const QWidget&)> screen;
    };

    MacWallpaperView(bool useRealDesktopPicture, bool autoUpdate, QWidget* parent = nullptr, Options options = {});
    ~MacWallpaperView() override;

    // The picture shown: the desktop's, or the bundled one.
    QImage picture() const;
    bool showsDesktopPicture() const { return !desktopPicture_.isNull(); }

    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);

signals:
    // A new desktop picture shows.
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void start();
    void receive(QImage picture);

    bool useRealDesktopPicture_;
    bool autoUpdate_;
    Options options_;
    bool started_ = false;
    QImage desktopPicture_;
    qreal cornerRadius_ = 0;
    std::jthread stream_;
};

} // namespace WexUI
