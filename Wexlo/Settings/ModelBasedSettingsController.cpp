#include "Wexlo/Settings/ModelBasedSettingsController.hpp"

#include "Wexlo/Settings/SettingsWindowGeometry.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <QLayout>

namespace Wexlo {

const platform::log::Logger& ModelBasedSettingsControllerBase::logger() const {
    if (!logger_) logger_.emplace(WexBase::BuildIdentity::identifier("Wexlo"), metaObject()->className());
    return *logger_;
}

void ModelBasedSettingsControllerBase::viewWillAppear() {
    SettingsBaseController::viewWillAppear();
    if (hostingController_) return;
    QWidget* hosting = makeHostingController();
    hosting->setMaximumHeight(static_cast<int>(settingsWindowGeometry().maximumContentHeight()));
    hostingController_ = hosting;
    setContentWidget(hosting);
    layout()->setAlignment(hosting, Qt::AlignHCenter);
}

void ModelBasedSettingsControllerBase::viewWillDisappear() {
    SettingsBaseController::viewWillDisappear();
    if (!hostingController_) return;
    // The screen and its model go; the next appearance starts afresh.
    setContentWidget(nullptr);
    hostingController_ = nullptr;
}

void ModelBasedSettingsControllerBase::maximumContentHeightDidChange(double height) {
    if (hostingController_) hostingController_->setMaximumHeight(static_cast<int>(height));
}

} // namespace Wexlo
