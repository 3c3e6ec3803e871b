#pragma once

// The alerts of the Advanced pane's battery-alert import, built from what
// the importer found in a file.
//
// GUARANTEES
// - "First" and "last" example devices are those of the configurations in
//   order of their target name (then address): the importer's sets have no
//   order of their own, and the same file always names the same devices.
// - readyToImport() gives each button its answer tag: finishNewOnly (1000),
//   replaceExisting (1001) or cancel (-1001); button order as shown.
//
//   auto prompt = AdvancedImportAlerts::readyToImport(stats, displayName);
//   alerts->present(prompt.alert, [tags = prompt.tags](int response) { ... tags[response - 1000] ... });

#include "WexCore/BatteryAlerts/BatteryAlertsImportStats.hpp"

#include "platform/ui/AlertPresenter.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Wexlo {

struct AdvancedImportAlerts {
    static constexpr int finishNewOnly = 1000;
    static constexpr int replaceExisting = 1001;
    static constexpr int cancel = -1001;

    struct Prompt {
        platform::ui::Alert alert;
        // One tag per button, in button order.
        std::vector<int> tags;
    };

    using DisplayName = std::function<std::string(const WexFoundation::DeviceDescription&)>;
    using Ordered = std::vector<std::pair<WexFoundation::ExportedBatteryAlertConfiguration, WexFoundation::DeviceDescription>>;

    static Ordered ordered(const WexCore::BatteryAlertsImportStats::Entries& entries);

    // Needs an importable stats (at least one valid or overriding entry).
    static Prompt readyToImport(const WexCore::BatteryAlertsImportStats& stats, const DisplayName& displayName);
    static platform::ui::Alert cannotImport(const WexCore::BatteryAlertsImportStats& stats);
    static platform::ui::Alert importFinished(const WexCore::BatteryAlertsImportStats& stats);
    // An alert that shows an error's text, with "OK".
    static platform::ui::Alert error(const std::string& description);

    // The tag of a presenter's reply to a prompt: the button's tag, else cancel.
    static int tag(const Prompt& prompt, int response);
};

} // namespace Wexlo
