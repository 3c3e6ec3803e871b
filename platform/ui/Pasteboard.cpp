/*
 * Reads and writes the clipboard's plain text through QClipboard, after checking for the
 * application object on each call.
 */
#include "platform/ui/Pasteboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform::ui {

std::optional<std::string> Pasteboard::string() {
    // The cast also fails for a plain QCoreApplication, which has no clipboard.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void Pasteboard::setString(const std::optional<std::string>& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    if (text) clipboard->setText(QString::fromStdString(*text));
}

} // namespace platform::ui
