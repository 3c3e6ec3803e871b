#pragma once

// The box that frames a list and its footer: a frame with rounded corners.
// Views inside it that round themselves (RoundedScrollView,
// EditableListFooterView) look for it among their ancestors, starting at
// their parent's parent, and clip their corners to its radius.
//
//   auto* box = new RoundedBox(pane);
//   auto* scroll = new RoundedScrollView(new QWidget(box));   // all corners rounded
//   auto* footer = new EditableListFooterView(scroll->parentWidget()); // bottom corners

#include <QFrame>
#include <QRegion>

#include <optional>

namespace Wexlo {

class RoundedBox : public QFrame {
    Q_OBJECT
public:
    explicit RoundedBox(QWidget* parent = nullptr);

    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);

    // The radius of the first box above `view`, searching from its parent's
    // parent up; none when there is no box there.
    static std::optional<qreal> enclosingRadius(const QWidget& view);

    enum class Corners { all, bottom };
    // The area of `rect` with the chosen corners rounded by `radius` (the
    // others square); the whole rectangle for a radius of 0.
    static QRegion roundedRegion(const QRect& rect, qreal radius, Corners corners);
    // Keeps `view` clipped to the enclosing box's radius on the chosen
    // corners, checked whenever it is shown, given a new parent or resized;
    // outside a box it stays unclipped (square).
    static void followEnclosingBox(QWidget& view, Corners corners);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal cornerRadius_ = 6;
};

} // namespace Wexlo
