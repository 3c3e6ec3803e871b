/*
 * Paints a full-screen picture with the time over it, and repaints only when the picture or the
 * displayed minute changes. A one-second timer compares the clock's text with the text last
 * painted, which paintEvent records.
 */
#include "services/screen-preview/LockScreenPreviewWindow.hpp"

#include <QFont>
#include <QPainter>
#include <QScreen>
#include <QTime>

namespace ScreenPreview {

LockScreenPreviewWindow::LockScreenPreviewWindow(QScreen* screen, Clock clock)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), clock_(std::move(clock)) {
    // QtLockScreenWindow owns this widget through a unique_ptr and closes it, so closing must not
    // delete it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setScreen(screen);
    setGeometry(screen->geometry());
    // The time is redrawn when its text changes.
    minuteTicker_.setInterval(1000);
    connect(&minuteTicker_, &QTimer::timeout, this, [this] {
        if (timeText() != shownTime_) update();
    });
    minuteTicker_.start();
}

void LockScreenPreviewWindow::setImage(const QImage& image) {
    image_ = image;
    update();
}

QString LockScreenPreviewWindow::timeText() const { return clock_().toString(QStringLiteral("H:mm")); }

void LockScreenPreviewWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    if (!image_.isNull()) {
        // Expanding makes the picture at least as large as the window, so the offsets are zero or
        // negative and the overflow is cut equally on both sides: 1600x1200 in a 1920x1080 window
        // becomes 1920x1440, drawn from y = -180.
        const QSize covering = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - covering.width()) / 2, (height() - covering.height()) / 2, covering.width(),
                           covering.height());
        painter.drawImage(target, image_);
    }
    shownTime_ = timeText();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(12, height() / 5));
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, height() / 8, width(), height() / 3), Qt::AlignCenter, shownTime_);
}

} // namespace ScreenPreview
