#pragma once

// The control the headset widget's content view offers under the headset:
// one button per listening mode, or nothing.

namespace WexUI {

enum class ZorPodsWidgetControl { noiseCancellation, none };

} // namespace WexUI
