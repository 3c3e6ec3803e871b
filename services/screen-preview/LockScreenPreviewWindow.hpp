#pragma once

// One window of the Linux lock-screen preview: frameless, above other
// windows, covering its screen, showing a picture (scaled to cover, cropped
// to the middle) and the time. It shows nothing else and locks nothing.

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

class QScreen;

namespace ScreenPreview {

class LockScreenPreviewWindow final : public QWidget {
public:
    using Clock = std::function<QTime()>;

    LockScreenPreviewWindow(QScreen* screen, Clock clock);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    // The window level asked for; Qt has only "stays on top", which the window always is.
    void setLevel(int level) { level_ = level; }
    int level() const { return level_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString timeText() const;

    Clock clock_;
    QImage image_;
    int level_ = 0;
    QString shownTime_;
    QTimer minuteTicker_;
};

} // namespace ScreenPreview
