#pragma once

// The fixed logical size the host gives each widget family: a small square
// of 170, medium two wide, large two by two, extra large four by two
// (portrait two by four), 24 between cells. Accessory families draw as small.

#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"

#include <QSize>

namespace WexloWidgetKitExtension {

QSize widgetFamilySize(WidgetFamily family);

} // namespace WexloWidgetKitExtension
