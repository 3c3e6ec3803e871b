#pragma once
// The common body of the settings screens: switches (rows) and buttons
// (actions) in QML, grouped under section titles and laid out from the top,
// in a QQuickWidget whose size hint is the content's height.
#include "WexFoundation/Settings/SettingsKey.hpp"

#include "WexBase/Cancellable.hpp"

#include <QQuickWidget>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace WexUI {

class SettingsScreenValues;

class SettingsToggleScreen : public QQuickWidget {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList actions READ actions CONSTANT)
    // The rows and actions grouped by section, in order: each a map with
    // "title" and "items" (rows carry their index in rows(), actions theirs
    // in actions(), and "kind": "row" or "action").
    Q_PROPERTY(QVariantList sections READ sections NOTIFY rowsChanged)
    // A chooser above the sections (shown while it has entries): the entries'
    // titles (plain text) and the chosen one (-1: none).
    Q_PROPERTY(QStringList choices READ choices NOTIFY choicesChanged)
    Q_PROPERTY(int chosenIndex READ chosenIndex WRITE setChosenIndex NOTIFY choicesChanged)
public:
    struct Row {
        std::string key;
        std::string title;
        bool value = false;
        // The title of the group it shows in; consecutive rows of one
        // section form one group.
        std::string section{};
        // A line under the switch (plain text); none when empty.
        std::string detail{};
    };
    struct Action {
        std::string key;
        std::string title;
        std::string section{};
    };

    QVariantList rows() const;
    QVariantList actions() const;
    QVariantList sections() const;
    const std::vector<Row>& rowValues() const { return rows_; }
    QSize sizeHint() const override;
    QStringList choices() const { return choices_; }
    int chosenIndex() const { return chosenIndex_; }
    // From the QML: the user chose entry `index` of the chooser.
    Q_INVOKABLE void setChosenIndex(int index);

    // From the QML: the user switched row `index` to `value`.
    Q_INVOKABLE void setRowValue(int index, bool value);
    Q_INVOKABLE void runAction(int index);

    // Shows `value` in the row of `key` (the value its preference holds now)
    // without treating it as the user's change; nothing when it shows it already.
    void showRowValue(const std::string& key, bool value);

signals:
    void rowsChanged();
    void choicesChanged();

protected:
    void showEvent(QShowEvent* event) override;
    SettingsToggleScreen(std::vector<Row> rows, std::vector<Action> actions, QWidget* parent = nullptr);
    // After a row changed: rows before and after the change.
    virtual void rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) = 0;
    virtual void actionTriggered(const std::string& key) { (void)key; }
    // After showRowValue() changed a row.
    virtual void rowsWereShown() {}
    // Shows `detail` under the row of `key`.
    void setRowDetail(const std::string& key, const std::string& detail);
    // Each row named first follows the values stored under its key: every
    // accepted value reaches showRowValue() on this screen's thread, while
    // the screen lives.
    // The chooser's entries; the first is chosen (none when empty).
    void setChoices(QStringList titles);
    void followStoredValues(const std::shared_ptr<SettingsScreenValues>& values,
                            const std::vector<std::pair<std::string, WexFoundation::SettingsKey>>& rows);

private:
    std::vector<Row> rows_;
    std::vector<Action> actions_;
    std::vector<WexBase::Cancellable> followed_;
    QStringList choices_;
    int chosenIndex_ = -1;
};

} // namespace WexUI
