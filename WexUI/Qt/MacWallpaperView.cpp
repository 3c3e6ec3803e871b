/*
 * Paints a desktop picture that a background thread draws from the provider's stream. The first
 * show starts that thread, which converts each picture and queues it to the view's own thread,
 * where receive() stores it and asks for a repaint. desktopPicture_ is thus touched on the view's
 * thread alone and needs no lock. While it is null, painting falls back to the bundled wallpaper.
 */
#include "WexUI/Qt/MacWallpaperView.hpp"

#include "WexUI/Qt/MacOSWallpaper.hpp"
#include "WexUI/Qt/RoundedImage.hpp"

#include "WexCore/Display/DesktopPictureProvider.hpp"

#include "platform/ui/BitmapConversion.hpp"
#include "platform/ui/ScreenList.hpp"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <utility>

namespace WexUI {
namespace {

// Matches by name, since Qt's screen and the platform's list share no other key here; no match
// gives none.
std::optional<platform::display::ScreenInfo> screenOf(const QWidget& view) {
    const auto* screen = view.screen();
    if (!screen) return std::nullopt;
    for (auto& info : platform::ui::screens()) {
        if (info.name == screen->name().toStdString()) return info;
    }
    return std::nullopt;
}

} // namespace

MacWallpaperView::MacWallpaperView(bool useRealDesktopPicture, bool autoUpdate, QWidget* parent, Options options)
    : QWidget(parent), useRealDesktopPicture_(useRealDesktopPicture), autoUpdate_(autoUpdate), options_(std::move(options)) {
    // Filled in once here, so start() can call it without a check.
    if (!options_.screen) options_.screen = screenOf;
}

MacWallpaperView::~MacWallpaperView() {
    // The stream's consumer ends before the view it reports to.
    stream_.request_stop();
    // A view that never started a stream has no thread to join. Otherwise the wait matters because
    // the thread uses this view as the target of its queued calls.
    if (stream_.joinable()) stream_.join();
}

QImage MacWallpaperView::picture() const { return desktopPicture_.isNull() ? macOSWallpaper() : desktopPicture_; }

void MacWallpaperView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void MacWallpaperView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

void MacWallpaperView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

void MacWallpaperView::start() {
    if (started_ || !useRealDesktopPicture_) return;
    // Set before the provider is looked up, so later shows do not try again, and the screen stays
    // the one found at the first show.
    started_ = true;
    const auto provider = WexCore::DesktopPictureProvider::sharedInstance().installed();
    if (!provider) return;
    auto pictures = provider->desktopPictures(options_.screen(*this));
    QPointer<MacWallpaperView> view(this);
    // The stream and the autoUpdate flag are handed over by value, so the loop reads no members of
    // the view.
    stream_ = std::jthread([this, view, pictures = std::move(pictures), follow = autoUpdate_](std::stop_token stop) mutable {
        // A stream that fails ends the updates; the last picture stays.
        try {
        while (const auto next = pictures.next(stop)) {
            // Two levels of empty: no next ends the loop, while a next without a picture sends a
            // null image, which brings the bundled wallpaper back.
            QImage image = *next ? platform::ui::toImage(**next) : QImage();
            // Queued to the view's thread; dropped when the view is gone.
            QMetaObject::invokeMethod(
                this, [view, image = std::move(image)]() mutable { if (view) view->receive(std::move(image)); },
                Qt::QueuedConnection);
            if (!follow) break;
        }
        } catch (const std::exception&) {
        }
    });
}

void MacWallpaperView::receive(QImage picture) {
    desktopPicture_ = std::move(picture);
    update();
    emit pictureChanged();
}

void MacWallpaperView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawRoundedImage(painter, rect(), isEnabled() ? picture() : greyImage(picture()), cornerRadius_,
                     Qt::KeepAspectRatioByExpanding);
}

} // namespace WexUI
