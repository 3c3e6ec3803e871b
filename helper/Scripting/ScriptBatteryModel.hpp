#pragma once

// A device object's two element lists, batteries and battery alerts, their
// properties and snapshots, and the alert writes that go to the
// battery-alert storage.
//
// GUARANTEES
// - Battery list: the display records (WexUI::BatteryViewModel) in the
//   stable order main, charging case, combined buds, left bud, right bud;
//   indexes from 0.
// - Alert list: at the buds-or-main position (main when the parts hold it,
//   else leftBud when they hold a bud) a low-battery then a charged alert as
//   the buds-or-main capability has them; then the same at chargingCase when
//   the parts hold it and it has a capability. Never an alert at rightBud.
// - An alert's current rule is the stored one for its key position, else a
//   default: off, dated now, at the capability's default level (0.2 for low
//   battery and 1.0 for charged without one).
// - Thresholds are percent to scripts and fractions in storage: a write
//   stores 0 for 0 or less, else min(t, 100) / 100; the rule's date moves
//   only when its value changes. A write stores the whole configuration
//   (the default one when none was stored). The caller refuses non-finite
//   numbers before they get here.
// - An object specifier is {"device": scripting identifier, "key":
//   "batteries" or "batteryAlerts", "index": x}.
//
//   ScriptBatteryModel model(resolver, preferences->batteryAlerts());
//   for (const auto& alert : model.batteryAlerts(device)) model.setThreshold(alert, 15);

#include "helper/Scripting/BatteryAlertContext.hpp"
#include "helper/Scripting/ScriptBattery.hpp"
#include "helper/Scripting/ScriptBatteryAlert.hpp"
#include "helper/Scripting/ScriptCodes.hpp"
#include "helper/Scripting/ScriptDeviceResolver.hpp"

#include "platform/xpc/XPCObject.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexCore {
class ModernBatteryAlertsStorage;
}

namespace WexloHelper {

ScriptCode scriptCode(WexUI::BatteryViewModel::Position position);
ScriptCode scriptCode(ScriptBatteryAlert::Kind kind);

class ScriptBatteryModel {
public:
    // Both non-null.
    ScriptBatteryModel(std::shared_ptr<const ScriptDeviceResolver> resolver,
                       std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage);

    // The records in the list's order (stable: equals keep their order).
    static std::vector<WexUI::BatteryViewModel> ordered(std::vector<WexUI::BatteryViewModel> records);
    std::vector<ScriptBattery> batteries(const ScriptDevice& device) const;
    std::vector<ScriptBatteryAlert> batteryAlerts(const ScriptDevice& device) const;
    // The list from a context made for the device.
    static std::vector<ScriptBatteryAlert> batteryAlerts(const ScriptDevice& device, const BatteryAlertContext& context);
    BatteryAlertContext batteryAlertContext(const ScriptDevice& device) const;

    // The stored rule of the kind for a key position of the context.
    static std::optional<WexFoundation::BatteryAlertPartDefinition> storedDefinition(
        const BatteryAlertContext& context, ScriptBatteryAlert::Kind kind, WexFoundation::Battery::Position key);
    // Puts the rule into the context's configuration at the key position and
    // stores the whole configuration.
    void store(BatteryAlertContext& context, ScriptBatteryAlert::Kind kind, WexFoundation::Battery::Position key,
               const WexFoundation::BatteryAlertPartDefinition& definition) const;
    // The stored fraction of a threshold in percent: 0 for 0 or less, else min(t, 100) / 100.
    static double fraction(double percent);

    WexFoundation::BatteryAlertPartDefinition currentDefinition(const ScriptBatteryAlert& alert) const;
    // The same from a context made for the alert's device.
    static WexFoundation::BatteryAlertPartDefinition currentDefinition(const ScriptBatteryAlert& alert,
                                                                      const BatteryAlertContext& context);
    void setThreshold(const ScriptBatteryAlert& alert, double percent) const;
    void setEnabled(const ScriptBatteryAlert& alert, bool enabled) const;

    // Property names in the dictionary's order, and one property's value
    // (none for a name that is no property).
    static const std::vector<std::string>& batteryPropertyNames();
    static const std::vector<std::string>& alertPropertyNames();
    std::optional<platform::xpc::XPCObject> value(const ScriptBattery& battery, std::string_view name) const;
    std::optional<platform::xpc::XPCObject> value(const ScriptBatteryAlert& alert, std::string_view name) const;

    // The five-key and four-key snapshots.
    platform::xpc::XPCObject snapshot(const ScriptBattery& battery) const;
    static platform::xpc::XPCObject snapshot(const ScriptBatteryAlert& alert, const BatteryAlertContext& context);

    const ScriptDeviceResolver& resolver() const { return *resolver_; }
    const std::shared_ptr<WexCore::ModernBatteryAlertsStorage>& storage() const { return storage_; }

private:
    platform::xpc::XPCObject objectSpecifier(const ScriptDevice& device, std::string_view key, std::size_t index) const;
    void write(const ScriptBatteryAlert& alert, const WexFoundation::BatteryAlertPartDefinition& definition) const;

    std::shared_ptr<const ScriptDeviceResolver> resolver_;
    std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage_;
};

} // namespace WexloHelper
