#pragma once

// Opens the about window: the About menu entry calls show() on the
// application's manager. One about window at a time: a show() while one is
// open closes it first, then opens a fresh one whose card reveals again.
//
// GUARANTEES
// - windowController() is the controller of the open window, none once it
//   closed (its willClose clears it, holding the manager weakly).
// - Main thread only.
//
//   ModernAboutBoxManager about(environment);   // made by the settings application's runtime
//   about.show(sender);

#include "Wexlo/About/AboutWindowEnvironment.hpp"

#include <memory>

class QObject;

namespace Wexlo {

class AboutWindow;
class AboutWindowController;

class ModernAboutBoxManager : public std::enable_shared_from_this<ModernAboutBoxManager> {
public:

    explicit ModernAboutBoxManager(AboutWindowEnvironment environment);
    ~ModernAboutBoxManager();

    // Closes an open about window, then builds and shows a new one.
    AboutWindow* show(QObject* sender);
    const std::shared_ptr<AboutWindowController>& windowController() const { return windowController_; }

private:
    AboutWindowEnvironment environment_;
    std::shared_ptr<AboutWindowController> windowController_;
};

} // namespace Wexlo
