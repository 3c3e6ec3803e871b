#include "Wexlo/Settings/Qt/SettingsToggleScreen.hpp"

#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtMath>
#include <QVariantMap>

// A static library's resources are linked only when something refers to them.
static void initSettingsScreenResources() { Q_INIT_RESOURCE(wexui_settings); }

namespace WexUI {

namespace {

// One engine for every screen of the process: an engine of its own made each
// screen (each appearance of a pane) wait for the QML runtime's set-up. It
// goes with the application.
QQmlEngine* screensEngine() {
    static QPointer<QQmlEngine> engine;
    if (!engine) engine = new QQmlEngine(QCoreApplication::instance());
    return engine;
}

} // namespace

SettingsToggleScreen::SettingsToggleScreen(std::vector<Row> rows, std::vector<Action> actions, QWidget* parent)
    : QQuickWidget(screensEngine(), parent), rows_(std::move(rows)), actions_(std::move(actions)) {
    initSettingsScreenResources();
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    // The screen's own context under the shared engine's: "screen" is this one.
    auto* context = new QQmlContext(engine()->rootContext(), this);
    context->setContextProperty(QStringLiteral("screen"), this);
    const QUrl list(QStringLiteral("qrc:/WexUI/Settings/SettingsToggleList.qml"));
    auto* component = new QQmlComponent(engine(), list, QQmlComponent::PreferSynchronous, this);
    // The view is given no address to load from: on the OpenGL path, moving it
    // into another window (a pane put into the settings window's stack) makes
    // Qt rebuild its scene and, given an address, create the content afresh in
    // the engine's root context, without "screen": an empty pane. Without one
    // it keeps this content.
    setContent(QUrl(), component, component->create(context));
    // Rows, lines and choices that come later change the content's height:
    // the layouts above hear of it.
    if (auto* root = rootObject()) connect(root, &QQuickItem::implicitHeightChanged, this, [this] { updateGeometry(); });
}

void SettingsToggleScreen::showEvent(QShowEvent* event) {
    // The window's background behind the content; set here because the view's
    // scene, with its clear colour, is made anew when it joins a window.
    setClearColor(palette().color(QPalette::Window));
    QQuickWidget::showEvent(event);
}

QSize SettingsToggleScreen::sizeHint() const {
    // The content's own size; the view answers its current size, which
    // never grows with what the content gains.
    if (const auto* root = rootObject()) return {qCeil(root->implicitWidth()), qCeil(root->implicitHeight())};
    return QQuickWidget::sizeHint();
}

QVariantList SettingsToggleScreen::rows() const {
    QVariantList list;
    for (const auto& row : rows_) {
        list.append(QVariantMap{{QStringLiteral("key"), QString::fromStdString(row.key)},
                                {QStringLiteral("title"), QString::fromStdString(row.title)},
                                {QStringLiteral("value"), row.value},
                                {QStringLiteral("detail"), QString::fromStdString(row.detail)}});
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

QVariantList SettingsToggleScreen::sections() const {
    QVariantList sections;
    QString current;
    QVariantList items;
    auto close = [&] {
        if (!items.isEmpty()) sections.append(QVariantMap{{QStringLiteral("title"), current}, {QStringLiteral("items"), items}});
        items.clear();
    };
    auto add = [&](const std::string& section, QVariantMap item) {
        const QString title = QString::fromStdString(section);
        if (title != current) {
            close();
            current = title;
        }
        items.append(item);
    };
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const auto& row = rows_[index];
        add(row.section, {{QStringLiteral("kind"), QStringLiteral("row")},
                          {QStringLiteral("index"), static_cast<int>(index)},
                          {QStringLiteral("key"), QString::fromStdString(row.key)},
                          {QStringLiteral("title"), QString::fromStdString(row.title)},
                          {QStringLiteral("value"), row.value},
                          {QStringLiteral("detail"), QString::fromStdString(row.detail)}});
    }
    for (std::size_t index = 0; index < actions_.size(); ++index) {
        const auto& action = actions_[index];
        add(action.section, {{QStringLiteral("kind"), QStringLiteral("action")},
                             {QStringLiteral("index"), static_cast<int>(index)},
                             {QStringLiteral("key"), QString::fromStdString(action.key)},
                             {QStringLiteral("title"), QString::fromStdString(action.title)}});
    }
    close();
    return sections;
}

void SettingsToggleScreen::setRowValue(int index, bool value) {
    if (index < 0 || index >= static_cast<int>(rows_.size()) || rows_[static_cast<std::size_t>(index)].value == value) return;
    const auto before = rows_;
    rows_[static_cast<std::size_t>(index)].value = value;
    rowsDidChange(before, rows_);
}

void SettingsToggleScreen::showRowValue(const std::string& key, bool value) {
    for (auto& row : rows_) {
        if (row.key != key || row.value == value) continue;
        row.value = value;
        rowsWereShown();
        emit rowsChanged();
        return;
    }
}

void SettingsToggleScreen::setRowDetail(const std::string& key, const std::string& detail) {
    for (auto& row : rows_) {
        if (row.key != key || row.detail == detail) continue;
        row.detail = detail;
        emit rowsChanged();
        return;
    }
}

void SettingsToggleScreen::followStoredValues(const std::shared_ptr<SettingsScreenValues>& values,
                                              const std::vector<std::pair<std::string, WexFoundation::SettingsKey>>& rows) {
    const QPointer<SettingsToggleScreen> screen(this);
    for (const auto& row : rows) {
        // Values arrive on the writer's queue; the screen is looked at on its own thread only.
        followed_.push_back(values->observeBool(row.second, [screen, name = row.first](bool value) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [screen, name, value] {
                    if (screen) screen->showRowValue(name, value);
                },
                Qt::QueuedConnection);
        }));
    }
}

void SettingsToggleScreen::setChoices(QStringList titles) {
    choices_ = std::move(titles);
    chosenIndex_ = choices_.isEmpty() ? -1 : 0;
    emit choicesChanged();
}

void SettingsToggleScreen::setChosenIndex(int index) {
    if (index < 0 || index >= choices_.size() || index == chosenIndex_) return;
    chosenIndex_ = index;
    emit choicesChanged();
}

void SettingsToggleScreen::runAction(int index) {
    if (index < 0 || index >= static_cast<int>(actions_.size())) return;
    actionTriggered(actions_[static_cast<std::size_t>(index)].key);
}

} // namespace WexUI
