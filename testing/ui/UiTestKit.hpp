#pragma once

// Driving Qt user interfaces from tests: finding objects by objectName,
// clicks and keys, waiting on the event loop, and pictures of items.
//
// Every test program that links WexTestingUi gets one UiApplication (the
// main queue on the Qt loop) for the whole run, made before the first test:
// offscreen platform, software Qt Quick backend, DejaVu Sans, scale 1, the
// C locale. Waits spin the event loop, so main-queue work runs meanwhile.
//
//   auto view = WexTesting::showScene("import QtQuick\nRectangle { objectName: \"card\" }", {200, 100});
//   auto* card = WexTesting::find<QQuickItem>(view->rootObject(), "card");
//   WexTesting::click(card);
//   ASSERT_TRUE(WexTesting::waitFor([&] { return model.tapped(); }));
//   WexTesting::expectMatchesGolden(WexTesting::grab(card, {200, 100}), "card");

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickView;
class QQuickWindow;
class QWidget;
class QWindow;

namespace WexTesting {

// The object named `name` at or below root, through QObject children and
// Qt Quick child items; nullptr when there is none.
QObject* findByName(QObject* root, const QString& name);

template <class T>
T* find(QObject* root, const QString& name) {
    return qobject_cast<T*>(findByName(root, name));
}

// Runs the event loop until the condition holds (true) or the bound passes (false).
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10));

// A left click at the centre of the item, or of the widget.
void click(QQuickItem* item);
void click(QWidget* widget);

// A key press and release sent to the window, or to the widget.
void key(QWindow* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A QML scene from text (Wexlo.Ui importable), shown in a window of `size`
// once it has loaded (the test fails, and nullptr comes back, when it does
// not). `prepare` readies the engine first (other modules, looks).
std::unique_ptr<QQuickView> showScene(const QByteArray& qml, QSize size,
                                      const std::function<void(QQmlEngine&)>& prepare = {});

// The picture of the item rendered at `size` pixels (a null image when the
// grab fails, with a test failure).
QImage grab(QQuickItem* item, QSize size);

} // namespace WexTesting
