/*
 * Serves a Qt view from a list that is replaced as a whole on each reload, with text for the first
 * column only and fixed identifiers under a custom role as the only header data.
 */
#include "Wexlo/Settings/Shortcuts/Qt/KeyboardShortcutsTableModel.hpp"

namespace Wexlo {

void KeyboardShortcutsTableModel::reload(std::vector<WexCore::KeyboardShortcut> rows) {
    // The swap must sit between these two calls, so that attached views drop their old indexes
    // before they read the new rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int KeyboardShortcutsTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int KeyboardShortcutsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant KeyboardShortcutsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() != action) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return QString::fromStdString(rows_[static_cast<std::size_t>(index.row())].title());
    }
    return {};
}

QVariant KeyboardShortcutsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != identifierRole) return {};
    if (section == action) return QStringLiteral("action");
    if (section == shortcut) return QStringLiteral("shortcut");
    return {};
}

} // namespace Wexlo
