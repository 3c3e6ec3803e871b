/*
 * Puts an UninstallScreen into the step machine window and supplies the flow with its window
 * operations. The flow never holds a window through these operations: each one searches the
 * application's top-level widgets for the window that shows the given flow, so a closed and
 * deleted window is simply not found. They touch widgets directly and therefore belong on the GUI
 * thread.
 */
#include "Wexlo/Qt/UninstallWindow.hpp"

#include "Wexlo/Qt/UninstallScreen.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexUI/Qt/Onboarding/OnboardingNavigation.hpp"
#include "WexUI/Qt/WindowModifiers.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace Wexlo {

// The screen starts without a parent; adding it to the layout gives it to the content area, which
// then deletes it. screen_ is a plain pointer for that reason.
UninstallWindow::UninstallWindow(const std::shared_ptr<UninstallFlow>& flow, QWidget* parent)
    : OnboardingFlowWindow(flow, parent), flow_(flow), screen_(new UninstallScreen(flow)) {
    setObjectName("uninstallWindow");
    setWindowTitle(QString::fromStdString(WexFoundation::LocalizedStrings::UNINSTALL_WINDOW_TITLE()));
    auto* layout = new QVBoxLayout(navigation().contentArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen_, 0, Qt::AlignHCenter);
    // The value is applied through the window's event thread, and the guard drops it if the window
    // has gone before a queued call runs.
    closeButtonObservation_ = flow->shouldHideCloseButton().sink([this](const bool& hidden) {
        QMetaObject::invokeMethod(this, [guard = QPointer<UninstallWindow>(this), hidden] {
            if (guard) WexUI::glassWindowCloseButtonHidden(*guard, hidden);
        });
    });
}

UninstallWindow::~UninstallWindow() = default;

void UninstallWindow::keyPressEvent(QKeyEvent* event) {
    // Escape is Cancel: it closes the window until the run has begun.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The key is consumed even when the flow has expired, so the base class does not handle
        // Escape a second time.
        if (const auto flow = flow_.lock()) flow->cancel();
        event->accept();
        return;
    }
    OnboardingFlowWindow::keyPressEvent(event);
}

// Compares identity, not content. An expired flow locks to null, which equals no flow's address.
bool UninstallWindow::shows(const UninstallFlow& flow) const {
    const auto shown = flow_.lock();
    return shown.get() == &flow;
}

namespace {

UninstallWindow* windowOf(const UninstallFlow& flow) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<UninstallWindow*>(widget);
        if (window && window->shows(flow)) return window;
    }
    return nullptr;
}

} // namespace

UninstallWindowRoles makeUninstallWindowRoles() {
    return {
        .hasFlowWindow = [](const UninstallFlow& flow) { return windowOf(flow) != nullptr; },
        .closeSettingsWindow =
            [] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    // Hidden windows with the settings role are passed over, and the search stops
                    // at the first visible match.
                    if (widget->property(kWindowRoleProperty).toString() == QLatin1String(kSettingsWindowRole) &&
                        widget->isVisible()) {
                        widget->close();
                        return;
                    }
                }
            },
        .beginModalSession =
            [](const UninstallFlow& flow) -> UninstallViewModel::ModalSession {
                // The session may outlast the window, so the returned callback holds a guarded
                // pointer and does nothing once the window is deleted.
                QPointer<UninstallWindow> window = windowOf(flow);
                // Without a window there is no session, and the caller gets an empty one that it
                // must not call.
                if (!window) return nullptr;
                // Modality takes effect when the window is shown.
                window->hide();
                window->setWindowModality(Qt::ApplicationModal);
                window->show();
                // Ends the session by the same hide, change and show sequence, since modality
                // cannot be switched on a visible window.
                return [window] {
                    if (!window) return;
                    window->hide();
                    window->setWindowModality(Qt::NonModal);
                    window->show();
                };
            },
        .closeFlowWindow =
            [](const UninstallFlow& flow) {
                if (auto* window = windowOf(flow)) window->close();
            },
    };
}

} // namespace Wexlo
