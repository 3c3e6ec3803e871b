#pragma once

// Owns one about window: builds it over the primary screen with its hosting
// view and content controller, shows it (focus, the reveal, the card's input
// region), and reports its closing through willClose.
//
// GUARANTEES
// - willClose is called once per close, after the window accepted it; the
//   callback may destroy this controller.
// - The window ends with the controller; a controller that ends inside its
//   window's own close event leaves the window to the event loop to delete.

#include "Wexlo/About/AboutWindowEnvironment.hpp"

#include <QMetaObject>
#include <QRect>

#include <functional>
#include <memory>

class QObject;

namespace Wexlo {

class AboutWindow;
class AboutWindowContentController;
class AboutWindowHostingView;

class AboutWindowController {
public:
    explicit AboutWindowController(const AboutWindowEnvironment& environment);
    ~AboutWindowController();
    AboutWindowController(const AboutWindowController&) = delete;
    AboutWindowController& operator=(const AboutWindowController&) = delete;

    std::function<void(AboutWindowController&)> willClose;

    // Shows the window, gives it focus, starts the reveal and limits pointer
    // events to the card.
    void showWindow(QObject* sender);
    void close();

    AboutWindow* window() const { return window_.get(); }
    AboutWindowContentController* contentController() const { return contentController_; }

    // The window's rectangle: the whole primary screen, the empty rectangle
    // without one; under Wayland the root view's own size.
    static QRect windowRect(const AboutWindowEnvironment& environment);

private:
    struct LaterDeleter {
        void operator()(AboutWindow* window) const;
    };

    std::unique_ptr<AboutWindow, LaterDeleter> window_;
    AboutWindowHostingView* hostingView_ = nullptr;
    AboutWindowContentController* contentController_ = nullptr;
    QMetaObject::Connection closing_;
};

} // namespace Wexlo
