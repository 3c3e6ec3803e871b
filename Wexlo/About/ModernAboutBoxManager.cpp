#include "Wexlo/About/ModernAboutBoxManager.hpp"

#include "Wexlo/About/AboutWindowController.hpp"

namespace Wexlo {

ModernAboutBoxManager::ModernAboutBoxManager(AboutWindowEnvironment environment) : environment_(std::move(environment)) {}

ModernAboutBoxManager::~ModernAboutBoxManager() = default;

AboutWindow* ModernAboutBoxManager::show(QObject* sender) {
    // Dropping the controller alone would leave its window on screen with no
    // one to close it: close the earlier window first.
    if (auto earlier = std::exchange(windowController_, nullptr)) {
        earlier->willClose = nullptr;
        earlier->close();
    }
    auto controller = std::make_shared<AboutWindowController>(environment_);
    windowController_ = controller;
    controller->willClose = [weak = weak_from_this()](AboutWindowController&) {
        if (auto self = weak.lock()) self->windowController_.reset();
    };
    controller->showWindow(sender);
    return controller->window();
}

} // namespace Wexlo
