#pragma once

// Shows the approval sheet over the settings window while the helper waits
// for approval, and takes it away when it no longer does. The settings
// window passes each approvalRequirement value it takes (at most one per
// 500 ms, the latest: its own throttle) to follow(), on the main queue.
//
// GUARANTEES
// - A present value shows a sheet unless one is shown; an absent value
//   dismisses the shown one.
// - The open button runs openSystemSettingsLoginItems and keeps the sheet;
//   the skip link dismisses it.

#include "Wexlo/Qt/ServiceManagementHelperInstallApprovalSheet.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace Wexlo {

class ApprovalSheetPresenter {
public:
    struct Options {
        std::function<void()> openSystemSettingsLoginItems{};
        std::shared_ptr<platform::workspace::Workspace> workspace{};
        // The window the sheet is modal to; none: a window of its own.
        std::function<QWindow*()> settingsWindow{};
    };

    explicit ApprovalSheetPresenter(Options options);
    ~ApprovalSheetPresenter();

    void follow(const std::optional<ServiceManagementHelperInstallApprovalSheet::Approval>& requirement);
    // The sheet shown now, if any.
    ServiceManagementHelperInstallApprovalSheet* sheet() const { return sheet_.get(); }

private:
    void dismiss();

    Options options_;
    std::unique_ptr<ServiceManagementHelperInstallApprovalSheet> sheet_;
};

} // namespace Wexlo
