#pragma once

// The battery-alert window's model (Qt-free): one device's rules, per part
// its low-battery and its charged rule (on or off, at a level in percent),
// and how each kind of alert is presented (its style), saved as the
// device's one configuration in the battery-alert storage.
//
// GUARANTEES
// - Parts: the buds-or-main part (main when the device has a main battery,
//   else the buds, kept under leftBud) when its capability allows alerts,
//   then the charging case when the device has one and it allows alerts;
//   each with the kinds its capability names (low battery first).
// - The rules start as stored, else as the default configuration has them:
//   off, at the capability's default level. A stored rule of the buds-or-main group is read from main, else
//   leftBud, else rightBud.
// - Levels are whole percent from 1 to 100 (others are clamped); stored as
//   fractions. The date of a rule moves only when it changes.
// - save() hands the whole configuration to the storage's store(), which
//   reads, changes and writes the stored list under its lock; a device's
//   first configuration takes the last-used presentations for the styles
//   left unchanged. Nothing is stored before save().
// - Not thread-safe: one owner (the window) uses it.
//
//   auto editor = BatteryAlertsEditor::make(device, *registry, *knowledge, storage);
//   editor->setEnabled(Kind::lowBattery, Battery::Position::leftBud, true);
//   editor->save();

#include "WexFoundation/BatteryAlerts/BatteryAlertPresentation.hpp"
#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/BatteryAlertCapability.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace WexCore {
class ModernBatteryAlertsStorage;
}
namespace WexFoundation {
class DeviceDescriptionsStorageManager;
class DeviceKnowledgeManager;
} // namespace WexFoundation

namespace WexUI {

class BatteryAlertsEditor {
public:
    enum class Kind { lowBattery, charged };
    using Position = WexFoundation::Battery::Position;
    using Style = WexFoundation::BatteryAlertPresentation::VisualStyle;

    struct Rule {
        Kind kind = Kind::lowBattery;
        Position position = Position::main;
        bool isEnabled = false;
        int percent = 20;
        friend bool operator==(const Rule&, const Rule&) = default;
    };

    // The editor of the device's rules, or why the device has none to edit
    // (no battery-alert capability). All three non-null.
    static std::variant<BatteryAlertsEditor, std::string> make(const WexFoundation::Device& device,
                                                               const WexFoundation::DeviceDescriptionsStorageManager& registry,
                                                               WexFoundation::DeviceKnowledgeManager& knowledge,
                                                               std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage);

    const std::string& deviceID() const { return deviceID_; }
    // The registry's display name (plain text).
    const std::string& deviceName() const { return deviceName_; }
    const std::vector<Rule>& rules() const { return rules_; }
    // The part's title ("Battery", "Case Battery").
    static std::string partTitle(Position position);

    // Each ignores a rule the editor does not list.
    void setEnabled(Kind kind, Position position, bool enabled);
    void setPercent(Kind kind, Position position, int percent);
    Style style(Kind kind) const;
    void setStyle(Kind kind, Style style);
    // The styles offered, in order: action HUD, circular, system.
    static const std::vector<Style>& offeredStyles();
    static std::string styleTitle(Style style);

    bool hasChanges() const;
    void save();
    // The configuration save() stores.
    WexFoundation::ModernBatteryAlertConfiguration configuration() const;

private:
    BatteryAlertsEditor() = default;
    Rule* find(Kind kind, Position position);

    std::string deviceID_;
    std::string deviceName_;
    std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage_;
    // The stored configuration, else the device's default one.
    std::optional<WexFoundation::ModernBatteryAlertConfiguration> stored_;
    bool isStored_ = false;
    std::vector<Rule> rules_;
    std::vector<Rule> initialRules_;
    std::optional<Style> lowBatteryStyle_;
    std::optional<Style> chargedStyle_;
};

} // namespace WexUI
