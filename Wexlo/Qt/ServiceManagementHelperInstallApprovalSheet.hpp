#pragma once

// The sheet the settings window shows while the helper waits for the user's
// approval (ServiceManagementHelperInstaller::approvalRequirement): texts
// from the approval, the imitation list with its pulsing mark, the open
// button (the default: Return presses it) and, when skippable, the skip
// link. It keeps no state; the window rebuilds it for each approval.
//
// GUARANTEES
// - The sheet is 420 wide and at least 500 high; it is modal to the window
//   it is shown over.
// - The open button runs onOpenSystemSettingsSelected and leaves the sheet
//   up; the skip link runs onSkipSelected only.
//
//   ServiceManagementHelperInstallApprovalSheet sheet(*approval, openSettings, [&] { sheet.dismiss(); }, workspace);
//   sheet.show(settingsWindow);

#include "Wexlo/Install/ServiceManagementHelperInstaller.hpp"

#include <QObject>

#include <functional>
#include <memory>

class QQuickView;
class QWindow;

namespace platform::workspace {
class Workspace;
}

namespace Wexlo {

class ServiceManagementHelperInstallApprovalSheet : public QObject {
    Q_OBJECT
public:
    using Approval = ServiceManagementHelperInstaller::ApprovalRequired;

    // `workspace` finds the applications whose icons the sheet shows.
    ServiceManagementHelperInstallApprovalSheet(Approval approval, std::function<void()> onOpenSystemSettingsSelected,
                                                std::function<void()> onSkipSelected,
                                                std::shared_ptr<platform::workspace::Workspace> workspace,
                                                QObject* parent = nullptr);
    ~ServiceManagementHelperInstallApprovalSheet() override;

    const Approval& approval() const { return approval_; }
    // The sheet's window, made on first use (not shown).
    QQuickView& view();
    // Shows the sheet, modal to `parent` when given.
    void show(QWindow* parent);
    // Closes the sheet.
    void dismiss();

private slots:
    void openSystemSettingsSelected();
    void skipSelected();

private:
    Approval approval_;
    std::function<void()> onOpenSystemSettingsSelected_;
    std::function<void()> onSkipSelected_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    std::unique_ptr<QQuickView> view_;
};

} // namespace Wexlo
