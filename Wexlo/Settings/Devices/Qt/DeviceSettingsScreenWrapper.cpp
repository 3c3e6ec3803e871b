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
    // The screen takes what the rows put above or below it leave, so that the
    // whole pane, not the screen alone, fills the window's content height
    // and the screen's buttons stay at the window's foot.
    layout->addWidget(screen_, 1);
    setMinimumHeight(minimumHeightFor(geometry.maximumContentHeight()));
    connect(&geometry, &SettingsWindowGeometry::maximumContentHeightChanged, this,
            [this](double height) { setMinimumHeight(minimumHeightFor(height)); });
}

QSize DeviceSettingsScreenWrapper::sizeHint() const { return QWidget::sizeHint().expandedTo(minimumSize()); }

int DeviceSettingsScreenWrapper::minimumHeightFor(double maximumContentHeight) {
    if (std::isnan(maximumContentHeight) || maximumContentHeight < 0) return 0;
    return static_cast<int>(std::min(maximumContentHeight, kMinimumHeightLimit));
}

} // namespace Wexlo
