/*
 * Builds a popup menu from the items and returns it while it is still open.
 */
#include "WexUI/Qt/HeadsetContextMenu.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace WexUI {

QMenu* presentHeadsetContextMenu(const std::vector<HeadsetMenuItem>& items, const std::optional<ScreenPoint>& at) {
    if (items.empty() || QGuiApplication::platformName() == "offscreen" || !QGuiApplication::primaryScreen()) return nullptr;
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& item : items) {
        // "&" would mark a shortcut: doubled, it stays a plain character.
        auto* action = menu->addAction(QString::fromStdString(item.title).replace("&", "&&"));
        // The callback is copied into the connection, so it stays valid after the caller's items
        // are gone.
        QObject::connect(action, &QAction::triggered, menu, [perform = item.perform] { perform(); });
    }
    // popup() returns without waiting for a choice, so the menu must live on the heap.
    menu->popup(at ? QPoint(at->x, at->y) : QCursor::pos());
    return menu;
}

} // namespace WexUI
