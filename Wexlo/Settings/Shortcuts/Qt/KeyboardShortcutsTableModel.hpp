#pragma once

// The rows of the shortcuts table: a copy of the configured shortcuts taken
// at each reload, two columns ("action": the localized title; "shortcut":
// shown by the cell widget the pane places there).
//
//   model->reload(manager->configuredShortcuts());

#include "WexCore/Preferences/KeyboardShortcut.hpp"

#include <QAbstractTableModel>

#include <vector>

namespace Wexlo {

class KeyboardShortcutsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { action = 0, shortcut = 1 };
    // The column's identifier ("action", "shortcut") under this role of headerData().
    static constexpr int identifierRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    void reload(std::vector<WexCore::KeyboardShortcut> rows);
    const std::vector<WexCore::KeyboardShortcut>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<WexCore::KeyboardShortcut> rows_;
};

} // namespace Wexlo
