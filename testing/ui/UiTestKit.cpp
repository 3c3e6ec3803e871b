/*
 * Loads QML text into a real window, finds objects in it, sends them input and takes pictures of
 * them. Showing a scene and grabbing an item both finish asynchronously, so they rest on the same
 * bounded wait, which keeps the event loop turning. Helpers that return a value report trouble as
 * a test failure plus a null result, which the caller has to check.
 */
#include "testing/ui/UiTestKit.hpp"

#include "platform/ui/QmlModule.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace WexTesting {

// Depth first, so with duplicate names the first match wins, and QObject children come before
// items that are only visual children.
QObject* findByName(QObject* root, const QString& name) {
    if (root == nullptr) return nullptr;
    if (root->objectName() == name) return root;
    for (QObject* child : root->children()) {
        if (QObject* found = findByName(child, name)) return found;
    }
    // Items made by delegates and loaders are visual children only.
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() == root) continue; // searched above
            if (QObject* found = findByName(child, name)) return found;
        }
    }
    return nullptr;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds gives true even with a
    // bound of zero.
    while (!condition()) {
        if (timer.elapsed() > bound.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void click(QQuickItem* item) {
    // The assertion leaves only this helper; the calling test runs on with the failure recorded.
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->window(), nullptr) << "the item is in no window";
    // The click needs window coordinates: an item at (10, 10) in the scene, 40x20 in size, is
    // clicked at (30, 20).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

void key(QWindow* window, int key, Qt::KeyboardModifiers modifiers) {
    ASSERT_NE(window, nullptr);
    // Without the cast the int would convert to the char overload, cutting Qt::Key_Return
    // (0x01000004) down to 4.
    QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
}

void key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
    ASSERT_NE(widget, nullptr);
    QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
}

std::unique_ptr<QQuickView> showScene(const QByteArray& qml, QSize size,
                                      const std::function<void(QQmlEngine&)>& prepare) {
    auto view = std::make_unique<QQuickView>();
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    view->setColor(Qt::white);
    // The module and the caller's preparation must come before setData, which resolves the scene's
    // imports.
    platform::ui::addUiModule(*view->engine());
    if (prepare) prepare(*view->engine());
    QQmlComponent component(view->engine());
    component.setData(qml, QUrl("qrc:/scene.qml"));
    if (component.isError()) {
        ADD_FAILURE() << "the scene does not load: " << component.errorString().toStdString();
        return nullptr;
    }
    auto* root = qobject_cast<QQuickItem*>(component.create(view->engine()->rootContext()));
    if (root == nullptr) {
        ADD_FAILURE() << "the scene's root is not an item: " << component.errorString().toStdString();
        return nullptr;
    }
    // No component is handed over, as this one is local and ends with the call while the root item
    // lives on in the view.
    view->setContent(QUrl("qrc:/scene.qml"), nullptr, root);
    view->show();
    if (!waitFor([&] { return view->isExposed(); })) {
        ADD_FAILURE() << "the scene's window was never exposed";
        return nullptr;
    }
    return view;
}

QImage grab(QQuickItem* item, QSize size) {
    if (item == nullptr || item->window() == nullptr) {
        ADD_FAILURE() << "grab: the item is in no window";
        return {};
    }
    // The grab is only requested here; the picture arrives once the window has rendered, which the
    // wait below lets happen.
    const auto result = item->grabToImage(size);
    if (!result) {
        ADD_FAILURE() << "grab: the item cannot be grabbed";
        return {};
    }
    bool ready = false;
    QObject::connect(result.data(), &QQuickItemGrabResult::ready, [&ready] { ready = true; });
    if (!waitFor([&] { return ready; })) {
        ADD_FAILURE() << "grab: no picture came";
        return {};
    }
    return result->image().convertToFormat(QImage::Format_ARGB32);
}

} // namespace WexTesting
