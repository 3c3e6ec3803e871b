#pragma once
// What every settings pane's base (SettingsBaseController) uses: the queues,
// the helper's state and switch for the overlay, and the screens for the
// pane's height. SettingsPaneFactory makes it from the settings environment.
//
//   auto* pane = new SettingsBaseController(SettingsPaneFactory::baseOptions(*environment));
#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWidget;

namespace Wexlo {

struct SettingsPaneBaseOptions {
    using Completion = std::function<void(bool success)>;

    // Deferred layout work, debounces and fades run on it.
    platform::dispatch::DispatchQueue mainQueue;
    // Where launchHelper runs.
    platform::dispatch::DispatchQueue background;
    // Whether this application is connected to the helper; none: not followed.
    std::shared_ptr<WexFoundation::TracksChanges<bool>> hasHelperConnection{};
    // The panes' shared record that the last connection value said "lost".
    std::shared_ptr<bool> helperConnectionLost = std::make_shared<bool>(false);
    std::function<bool()> isHelperAppEnabled{};
    std::function<bool()> isHelperAgentEnabled{};
    // The master switch: stores the choice, runs the installer, completes on the main queue.
    std::function<void(bool enabled, QObject* sender, Completion completion)> setHelperAppEnabled{};
    // One attempt to connect to the helper; blocks, run on `background`.
    // False when the attempt failed.
    std::function<bool()> launchHelper{};
    // The overlay's second button.
    std::function<void()> openLoginItems{};
    // The visible frame of the window's screen, and of the main screen.
    std::function<std::optional<QRect>(const QWidget* window)> visibleFrameForWindow{};
    std::function<std::optional<QRect>()> mainScreenVisibleFrame{};
};

} // namespace Wexlo
