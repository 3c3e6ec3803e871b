#include "WexUI/Widgets/BatteriesWidgetDevicesPredicate.hpp"

namespace WexUI {

bool BatteriesWidgetDevicesPredicate::includes(const WexFoundation::Device&) const { return true; }

std::string BatteriesWidgetDevicesPredicate::localizedDescription() const { return "All Devices"; }

} // namespace WexUI
