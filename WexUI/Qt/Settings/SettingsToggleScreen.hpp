#pragma once
// The common body of the settings screens: a list of switches (rows) and
// buttons (actions) in QML, in a QQuickWidget whose size hint is the
// content's height.
#include <QQuickWidget>
#include <QVariantList>

#include <string>
#include <vector>

namespace WexUI {

class SettingsToggleScreen : public QQuickWidget {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList actions READ actions CONSTANT)
public:
    struct Row {
        std::string key;
        std::string title;
        bool value = false;
    };
    struct Action {
        std::string key;
        std::string title;
    };

    QVariantList rows() const;
    QVariantList actions() const;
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
