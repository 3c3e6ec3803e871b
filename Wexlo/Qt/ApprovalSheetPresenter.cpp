#include "Wexlo/Qt/ApprovalSheetPresenter.hpp"

#include <QQuickView>

namespace Wexlo {

ApprovalSheetPresenter::ApprovalSheetPresenter(Options options) : options_(std::move(options)) {}

ApprovalSheetPresenter::~ApprovalSheetPresenter() { dismiss(); }

void ApprovalSheetPresenter::follow(const std::optional<ServiceManagementHelperInstallApprovalSheet::Approval>& requirement) {
    if (!requirement) {
        dismiss();
        return;
    }
    if (sheet_) return;
    sheet_ = std::make_unique<ServiceManagementHelperInstallApprovalSheet>(
        *requirement, options_.openSystemSettingsLoginItems, [this] { dismiss(); }, options_.workspace);
    sheet_->show(options_.settingsWindow ? options_.settingsWindow() : nullptr);
}

void ApprovalSheetPresenter::dismiss() {
    if (!sheet_) return;
    sheet_->dismiss();
    // The skip link calls this from the sheet's own handler: the sheet goes once that returns.
    sheet_.release()->deleteLater();
}

} // namespace Wexlo
