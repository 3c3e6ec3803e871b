/*
 * Holds one height limit and signals a change after storing it, so a slot that calls the getter
 * reads the new value.
 */
#include "Wexlo/Settings/SettingsWindowGeometry.hpp"

namespace Wexlo {

SettingsWindowGeometry::SettingsWindowGeometry(double maximumContentHeight, QObject* parent)
    : QObject(parent), maximumContentHeight_(maximumContentHeight) {}

void SettingsWindowGeometry::setMaximumContentHeight(double height) {
    if (height == maximumContentHeight_) return;
    maximumContentHeight_ = height;
    emit maximumContentHeightChanged(height);
}

} // namespace Wexlo
