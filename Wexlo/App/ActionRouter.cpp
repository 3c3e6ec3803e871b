/*
 * Finds who handles an action by looking through Qt's meta-objects at run time. sendAction()
 * builds the responder chain afresh on each call, asks handler() for a matching method on each
 * object in turn, and invokes the first one found. The constructor fills in whichever lookups the
 * caller left empty; the default key window shares a remembered window with a focus connection
 * that lasts until the destructor.
 */
#include "Wexlo/App/ActionRouter.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QObject>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>

namespace Wexlo {

namespace {

std::string_view methodName(std::string_view selector) {
    if (!selector.empty() && selector.back() == ':') selector.remove_suffix(1);
    return selector;
}

std::optional<QMetaMethod> handler(const QObject& object, std::string_view selector) {
    const auto name = methodName(selector);
    // A selector that is empty or just ":" matches nothing.
    if (name.empty()) return std::nullopt;
    const auto* meta = object.metaObject();
    // Qt numbers inherited methods first, so counting down finds a derived class's method before a
    // base class's method of the same name.
    for (int index = meta->methodCount() - 1; index >= 0; --index) {
        const auto method = meta->method(index);
        // Leaves slots and Q_INVOKABLE methods; signals and constructors are no handlers.
        if (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Slot) continue;
        if (method.access() != QMetaMethod::Public) continue;
        const auto found = method.name();
        if (std::string_view(found.constData(), static_cast<std::size_t>(found.size())) != name) continue;
        if (method.parameterCount() == 0) return method;
        if (method.parameterCount() == 1 && method.parameterMetaType(0) == QMetaType::fromType<QVariant>()) return method;
    }
    return std::nullopt;
}

// The shown top-level widget of the window (the settings window names its
// tab controller there), else the window itself while shown.
QObject* shownWindow(QWindow* window) {
    if (!window) return nullptr;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window) return widget->isVisible() ? widget : nullptr;
    }
    return window->isVisible() ? window : nullptr;
}

QObject* tabController(QObject* window) {
    if (!window) return nullptr;
    const auto value = window->property("tabController");
    return value.isValid() ? value.value<QObject*>() : nullptr;
}

} // namespace

ActionRouter::ActionRouter() : ActionRouter(Options{}) {}

ActionRouter::ActionRouter(Options options) : options_(std::move(options)) {
    if (!options_.focusWidget) options_.focusWidget = [] { return QApplication::focusWidget(); };
    if (!options_.keyWindow) {
        // Shared by the connection and the lookup below. The QPointer turns null when the window
        // is destroyed, so no dangling window is returned.
        auto lastActive = std::make_shared<QPointer<QWindow>>();
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            *lastActive = QGuiApplication::focusWindow();
            // The focus leaves for another program's window as null: the last one stays.
            focusTracking_ = QObject::connect(application, &QGuiApplication::focusWindowChanged, [lastActive](QWindow* window) {
                if (window) *lastActive = window;
            });
        }
        options_.keyWindow = [lastActive]() -> QObject* {
            if (auto* window = QApplication::activeWindow()) return window;
            if (auto* window = QGuiApplication::focusWindow()) return window;
            return shownWindow(lastActive->data());
        };
    }
}

// The connection has no receiver object to end it, so it would otherwise last as long as the
// application. With a caller's own keyWindow it is empty and this does nothing.
ActionRouter::~ActionRouter() { QObject::disconnect(focusTracking_); }

std::vector<QObject*> ActionRouter::responderChain() const {
    std::vector<QObject*> chain;
    const auto add = [&chain](QObject* object) {
        if (object && std::find(chain.begin(), chain.end(), object) == chain.end()) chain.push_back(object);
    };
    QObject* window = nullptr;
    if (auto* focus = options_.focusWidget()) {
        // parentWidget() goes on past a dialog to the widget that owns it, so an owner is asked
        // too. The focus widget's window is then already in the chain, and add() keeps its first
        // place.
        for (QWidget* widget = focus; widget; widget = widget->parentWidget()) add(widget);
        window = focus->window();
    }
    if (!window) window = options_.keyWindow();
    add(window);
    add(tabController(window));
    add(delegate_.data());
    return chain;
}

bool ActionRouter::respondsTo(const QObject& object, std::string_view selector) {
    return handler(object, selector).has_value();
}

bool ActionRouter::sendAction(std::string_view selector, const QVariant& sender) const {
    for (auto* responder : responderChain()) {
        const auto method = handler(*responder, selector);
        if (!method) continue;
        // The walk ends here even if the invocation fails. The direct connection runs the handler
        // before sendAction() returns.
        if (method->parameterCount() == 0) return method->invoke(responder, Qt::DirectConnection);
        return method->invoke(responder, Qt::DirectConnection, Q_ARG(QVariant, sender));
    }
    return false;
}

} // namespace Wexlo
