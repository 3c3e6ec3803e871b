#pragma once

// A window controller over one root view: made from the root and a window
// factory, whose window shows the root. The least that the settings
// application's windows need of one.
//
// GUARANTEES
// - The factory runs once, in the constructor, with the root; the window it
//   answers shows the root and lives as long as the root (the root owns it,
//   or it is the root's child). The controller owns the root.
// - showWindow() shows the window, raises it and asks for activation; again
//   after a close, it shows the same window again.
// - willClose runs, with the controller, each time the window is about to
//   close, whatever closes it: close(), the title bar's close button or the
//   window manager. Hiding alone is no close. The window is still being
//   closed while the callback runs: the controller must outlive it (an
//   owner that lets go in the callback releases it on a later turn).
// - Main thread only.
//
//   auto controller = std::make_shared<HostingWindowController>(std::move(root), [](QObject& root) -> QWindow& {
//       auto& window = static_cast<MyRoot&>(root).view();
//       window.setTitle("Title");
//       return window;
//   });
//   controller->willClose = [](HostingWindowController&) { forget(); };
//   controller->showWindow();

#include <QObject>

#include <any>
#include <functional>
#include <memory>

class QWindow;

namespace WexUI {

class HostingWindowController : public QObject {
    Q_OBJECT

public:
    // Answers the window that shows `root`, dressed (size, title, flags).
    using WindowFactory = std::function<QWindow&(QObject& root)>;

    HostingWindowController(std::unique_ptr<QObject> rootView, const WindowFactory& windowFactory);
    ~HostingWindowController() override;

    // The sender (the control that asked) is not read.
    void showWindow(const std::any& sender = {});
    // Closes the window as its close button does (willClose runs).
    void close();
    QWindow* window() const { return window_; }
    QObject& rootView() const { return *rootView_; }

    std::function<void(HostingWindowController&)> willClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QObject> rootView_;
    QWindow* window_ = nullptr;
};

} // namespace WexUI
