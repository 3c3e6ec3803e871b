#pragma once

// The about window's content view: an item filling the window, with no
// behaviour of its own; the content controller's views lie inside it.

#include <QQuickItem>

namespace Wexlo {

class AboutWindowHostingView : public QQuickItem {
    Q_OBJECT

public:
    explicit AboutWindowHostingView(QQuickItem* parent = nullptr);
};

} // namespace Wexlo
