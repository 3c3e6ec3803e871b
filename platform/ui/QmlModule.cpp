#include "platform/ui/QmlModule.hpp"

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

// Registers the library's QML resources; a static library's resource
// source is linked only when something refers to it. Outside the namespace,
// as Q_INIT_RESOURCE needs.
static void initUiModuleResources() { Q_INIT_RESOURCE(wexlo_ui_qml); }

namespace platform::ui {

void addUiModule(QQmlEngine& engine) {
    initUiModuleResources();
    engine.addImportPath(QStringLiteral("qrc:/wexlo-qml"));
}

void setThemeOSMajorVersion(QQmlEngine& engine, int major) {
    // The singleton is reached through an object that refers to it: the
    // engine makes it on first use, per engine.
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Wexlo.Ui\nQtObject { property QtObject theme: Theme }", QUrl());
    const std::unique_ptr<QObject> holder(component.create());
    if (!holder) {
        qWarning("Wexlo.Ui is not importable: %s", qPrintable(component.errorString()));
        return;
    }
    if (auto* theme = holder->property("theme").value<QObject*>()) theme->setProperty("osMajorVersion", major);
}

} // namespace platform::ui
