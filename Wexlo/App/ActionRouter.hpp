#pragma once

// Sends an action without a target up the responder chain: the focus
// widget, its parents, its window (else the key window), the window's tab
// controller, then the application delegate. The first object with an
// invokable method of the action's name handles it.
//
// The key window is the active window, else the focus window, else the
// window of this application that was active last, while it is shown:
// another program's window may hold the desktop's focus (the helper's
// battery-alert window, the browser a link was clicked in), and an action
// sent meanwhile, a link's above all, is still for this application's window.
//
// GUARANTEES
// - The selector may end in ':' ("selectWexloPreferencesTab:"); the method
//   is found by the name before it. A method taking one QVariant gets the
//   sender, a method taking none is called plainly; other methods of that
//   name are passed over.
// - A window names its tab controller in its property "tabController" (a
//   QObject*); a window without it has none.
// - Each object is asked once; with no responder nothing happens and
//   sendAction() answers false. Main thread only.
//
//   router->sendAction("openInAppHelpDocument:", QString("scriptingWexlo"));

#include <QMetaObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QObject;
class QWidget;

namespace Wexlo {

class ActionRouter {
public:
    struct Options {
        // Default: QApplication::focusWidget().
        std::function<QWidget*()> focusWidget{};
        // Default: the key window as above.
        std::function<QObject*()> keyWindow{};
    };

    ActionRouter();
    explicit ActionRouter(Options options);
    ~ActionRouter();
    ActionRouter(const ActionRouter&) = delete;
    ActionRouter& operator=(const ActionRouter&) = delete;

    // The window the chain starts from when no widget has the focus; none
    // when this application shows none it could be.
    QObject* keyWindow() const { return options_.keyWindow(); }

    // The last object asked; the application object's delegate.
    void setApplicationDelegate(QObject* delegate) { delegate_ = delegate; }

    // True when a responder handled the action.
    bool sendAction(std::string_view selector, const QVariant& sender) const;

    // The objects asked, in order.
    std::vector<QObject*> responderChain() const;

    // Whether object has a method that handles the action.
    static bool respondsTo(const QObject& object, std::string_view selector);

private:
    Options options_;
    QPointer<QObject> delegate_;
    // Follows the application's focus window for the default key window.
    QMetaObject::Connection focusTracking_;
};

} // namespace Wexlo
