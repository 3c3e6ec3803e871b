/*
 * Hands the parent item to QQuickItem and adds nothing else.
 */
#include "Wexlo/About/AboutWindowHostingView.hpp"

namespace Wexlo {

AboutWindowHostingView::AboutWindowHostingView(QQuickItem* parent) : QQuickItem(parent) {}

} // namespace Wexlo
