/*
 * Hosts a QML list of switches and buttons and keeps their state in C++. The QML reaches this
 * object as `screen`, reads the rows and actions as maps, and calls back with an index. A valid
 * call ends in rowsDidChange() or actionTriggered(), where the subclass acts on it.
 */
#include "WexUI/Qt/Settings/SettingsToggleScreen.hpp"

#include <QQmlContext>
#include <QVariantMap>

// A static library's resources are linked only when something refers to them.
static void initSettingsScreenResources() { Q_INIT_RESOURCE(wexui_settings); }

namespace WexUI {

SettingsToggleScreen::SettingsToggleScreen(std::vector<Row> rows, std::vector<Action> actions, QWidget* parent)
    : QQuickWidget(parent), rows_(std::move(rows)), actions_(std::move(actions)) {
    initSettingsScreenResources();
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setClearColor(palette().color(QPalette::Window));
    // Must come before setSource(), which loads the QML: its bindings look up `screen` as they are
    // first evaluated.
    rootContext()->setContextProperty(QStringLiteral("screen"), this);
    setSource(QUrl(QStringLiteral("qrc:/WexUI/Settings/SettingsToggleList.qml")));
}

QVariantList SettingsToggleScreen::rows() const {
    QVariantList list;
    for (const auto& row : rows_) {
        list.append(QVariantMap{{QStringLiteral("key"), QString::fromStdString(row.key)},
                                {QStringLiteral("title"), QString::fromStdString(row.title)},
                                {QStringLiteral("value"), row.value}});
    }
    return list;
}

QVariantList SettingsToggleScreen::actions() const {
    QVariantList list;
    for (const auto& action : actions_) {
        list.append(QVariantMap{{QStringLiteral("key"), QString::fromStdString(action.key)},
                                {QStringLiteral("title"), QString::fromStdString(action.title)}});
    }
    return list;
}

void SettingsToggleScreen::setRowValue(int index, bool value) {
    // The index comes from QML, so it is checked before use. Setting the value a row already has
    // ends here, so subclasses hear of real changes alone.
    if (index < 0 || index >= static_cast<int>(rows_.size()) || rows_[static_cast<std::size_t>(index)].value == value) return;
    // A full copy, so the subclass can compare both states after the row has been changed in
    // place.
    const auto before = rows_;
    rows_[static_cast<std::size_t>(index)].value = value;
    rowsDidChange(before, rows_);
}

void SettingsToggleScreen::runAction(int index) {
    if (index < 0 || index >= static_cast<int>(actions_.size())) return;
    actionTriggered(actions_[static_cast<std::size_t>(index)].key);
}

} // namespace WexUI
