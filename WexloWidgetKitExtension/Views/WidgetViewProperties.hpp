#pragma once

// The root views' values as the properties of their QML views
// (BatteriesWidgetKitRootView.qml, NowPlayingWidgetKitRootView.qml,
// ZorPodsWidgetKitRootView.qml). Texts
// from the entries stay plain text: the views show them with PlainText.
//
// A row's level is its shown battery (by its part, else the device's main
// battery, else its first) as a fraction, or -1 when it reports none; a
// row is "actionable" when its button runs an intent.

#include "WexloWidgetKitExtension/RootViews/BatteriesWidgetKitRootView.hpp"
#include "WexloWidgetKitExtension/RootViews/NowPlayingWidgetKitRootView.hpp"
#include "WexloWidgetKitExtension/RootViews/ZorPodsWidgetKitRootView.hpp"

#include <QVariantMap>

namespace WexloWidgetKitExtension {

QVariantMap viewProperties(const BatteriesWidgetKitRootView& view);
QVariantMap viewProperties(const NowPlayingWidgetKitRootView& view);
// The headset's name, artwork (an installed picture of its bundle), one
// battery per part (left, right, case, else main) and the four listening
// modes by raw value with the table's titles.
QVariantMap viewProperties(const ZorPodsWidgetKitRootView& view);

} // namespace WexloWidgetKitExtension
