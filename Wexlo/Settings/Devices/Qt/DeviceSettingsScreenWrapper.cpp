#include "Wexlo/Settings/Devices/Qt/DeviceSettingsScreenWrapper.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Settings/SettingsWindowGeometry.hpp"

#include "WexUI/Qt/DeviceSettings/DeviceSettingsScreen.hpp"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Wexlo {

DeviceSettingsScreenWrapper::DeviceSettingsScreenWrapper(
    std::shared_ptr<WexUI::DeviceDescriptionsUIController> controller,
    const SettingsWindowGeometry& geometry, std::weak_ptr<WexUI::DeviceSettingsActions> actions, QWidget* parent)
    : QWidget(parent), screen_(new WexUI::DeviceSettingsScreen(
          std::move(controller),
          {.statistics = WexloStrings::loc_DeviceSettingsStatisticsButtonTitle(),
           .headphoneSettings = WexloStrings::loc_DeviceSettingsHeadphoneSettingsButtonTitle()},
          [] {}, this)) {
    setObjectName(QStringLiteral("deviceSettingsScreenWrapper"));
    screen_->setActions(std::move(actions));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen_);
    screen_->setMinimumHeight(minimumHeightFor(geometry.maximumContentHeight()));
    connect(&geometry, &SettingsWindowGeometry::maximumContentHeightChanged, this,
            [this](double height) { screen_->setMinimumHeight(minimumHeightFor(height)); });
}

int DeviceSettingsScreenWrapper::minimumHeightFor(double maximumContentHeight) {
    if (std::isnan(maximumContentHeight) || maximumContentHeight < 0) return 0;
    return static_cast<int>(std::min(maximumContentHeight, kMinimumHeightLimit));
}

} // namespace Wexlo
