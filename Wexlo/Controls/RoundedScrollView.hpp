#pragma once

// A scroll area that takes the corner radius of the RoundedBox it sits in
// (searched from its parent's parent up) on all four corners, by clipping;
// outside a box it stays square. Checked when shown or moved to another
// parent.
//
//   auto* scroll = new RoundedScrollView(boxContent);
//   scroll->setWidget(table);

#include <QScrollArea>

#include <optional>

namespace Wexlo {

class RoundedScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit RoundedScrollView(QWidget* parent = nullptr);

    // The radius the corners are clipped to; none outside a box.
    std::optional<qreal> cornerRadius() const;
};

} // namespace Wexlo
