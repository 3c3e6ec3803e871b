#pragma once
// The common body of the settings screens: switches (rows) and buttons
// (actions) in QML, grouped under section titles and laid out from the top,
// in a QQuickWidget whose size hint is the content's height.
#include <QQuickWidget>
#include <QVariantList>

#include <string>
#include <vector>

namespace WexUI {

class SettingsToggleScreen : public QQuickWidget {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList actions READ actions CONSTANT)
    // The rows and actions grouped by section, in order: each a map with
    // "title" and "items" (rows carry their index in rows(), actions theirs
    // in actions(), and "kind": "row" or "action").
    Q_PROPERTY(QVariantList sections READ sections NOTIFY rowsChanged)
public:
    struct Row {
        std::string key;
        std::string title;
        bool value = false;
        // The title of the group it shows in; consecutive rows of one
        // section form one group.
        std::string section{};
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

    // From the QML: the user switched row `index` to `value`.
    Q_INVOKABLE void setRowValue(int index, bool value);
    Q_INVOKABLE void runAction(int index);

signals:
    void rowsChanged();

protected:
    SettingsToggleScreen(std::vector<Row> rows, std::vector<Action> actions, QWidget* parent = nullptr);
    // After a row changed: rows before and after the change.
    virtual void rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) = 0;
    virtual void actionTriggered(const std::string& key) { (void)key; }

private:
    std::vector<Row> rows_;
    std::vector<Action> actions_;
};

} // namespace WexUI
