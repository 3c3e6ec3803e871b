#include "WexUI/Alerts/BatteryAlertsEditor.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertConfigurationEditing.hpp"
#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexFoundation/Knowledge/BatteryAlertCapable.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace WexUI {

using WexFoundation::Battery;
using WexFoundation::BatteryAlertCapability;
using WexFoundation::BatteryAlertPartDefinition;
using WexFoundation::BatteryAlertPresentation;
using WexFoundation::ModernBatteryAlertConfiguration;
using Strings = WexFoundation::LocalizedStrings;

namespace {

using Kind = BatteryAlertsEditor::Kind;

const ModernBatteryAlertConfiguration::AlertMap& alertsOf(const ModernBatteryAlertConfiguration& configuration, Kind kind) {
    return kind == Kind::lowBattery ? configuration.lowBatteryAlerts() : configuration.chargedAlerts();
}

// The stored rule standing for the position: the case's own, else the group's (main, leftBud, rightBud).
std::optional<BatteryAlertPartDefinition> storedRule(const ModernBatteryAlertConfiguration& configuration, Kind kind,
                                                     Battery::Position position) {
    const auto& alerts = alertsOf(configuration, kind);
    const auto at = [&](Battery::Position part) -> std::optional<BatteryAlertPartDefinition> {
        const auto found = alerts.find(part);
        return found == alerts.end() ? std::nullopt : std::optional(found->second);
    };
    if (position == Battery::Position::chargingCase) return at(position);
    for (const auto part : {Battery::Position::main, Battery::Position::leftBud, Battery::Position::rightBud}) {
        if (auto found = at(part)) return found;
    }
    return std::nullopt;
}

int percentOf(double fraction) {
    if (!std::isfinite(fraction)) return 20;
    return std::clamp(static_cast<int>(std::lround(fraction * 100)), 1, 100);
}

} // namespace

std::variant<BatteryAlertsEditor, std::string> BatteryAlertsEditor::make(
    const WexFoundation::Device& device, const WexFoundation::DeviceDescriptionsStorageManager& registry,
    WexFoundation::DeviceKnowledgeManager& knowledge, std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage) {
    if (!storage) throw std::invalid_argument("BatteryAlertsEditor needs the battery-alert storage");
    std::set<Battery::Position> parts;
    WexFoundation::BatteryAlertCapabilities capabilities;
    std::optional<ModernBatteryAlertConfiguration::Target> target;
    BatteryAlertsEditor editor;
    editor.deviceID_ = device.id;
    if (const auto description = registry.existingDeviceDescription(device)) {
        parts = description->batteryAlertParts(knowledge);
        capabilities = description->batteryAlertCapable().batteryAlertCapabilities(knowledge);
        target = batteryAlertTarget(*description, registry);
        editor.deviceName_ = registry.displayName(*description);
    } else {
        for (const auto& battery : device.batteries) parts.insert(battery.position());
        if (parts.empty()) parts.insert(Battery::Position::main);
        capabilities = WexFoundation::BatteryAlertCapable{device.kind, device.model, device.productId}.batteryAlertCapabilities(knowledge);
        target = batteryAlertTarget(device, registry);
        editor.deviceName_ = registry.displayName(device);
    }
    if (!capabilities.budsOrMain && !capabilities.chargingCase) {
        return WexFoundation::FormatString::format(Strings::loc_DeviceFeatureBatteryAlertsNotSupportedMessageFormat(),
                                                   editor.deviceName_);
    }
    editor.storage_ = std::move(storage);
    if (auto existing = editor.storage_->existingConfiguration(*target)) {
        editor.stored_ = std::move(*existing);
        editor.isStored_ = true;
    } else {
        const auto& capability = capabilities.budsOrMain ? *capabilities.budsOrMain : *capabilities.chargingCase;
        editor.stored_ = WexCore::ModernBatteryAlertsStorage::makeDefaultConfiguration(capability, parts, *target);
    }

    const auto add = [&](const std::optional<BatteryAlertCapability>& capability, Battery::Position position) {
        if (!capability) return;
        const auto rule = [&](Kind kind, const std::optional<BatteryAlertCapability::Alert>& alert) {
            if (!alert) return;
            const auto stored = storedRule(*editor.stored_, kind, position);
            editor.rules_.push_back({.kind = kind,
                                     .position = position,
                                     .isEnabled = stored && stored->isEnabled(),
                                     .percent = percentOf(stored ? stored->value() : alert->defaultValue.value())});
        };
        rule(Kind::lowBattery, capability->lowBattery);
        rule(Kind::charged, capability->charged);
    };
    if (parts.contains(Battery::Position::main)) {
        add(capabilities.budsOrMain, Battery::Position::main);
    } else if (parts.contains(Battery::Position::leftBud) || parts.contains(Battery::Position::rightBud)) {
        add(capabilities.budsOrMain, Battery::Position::leftBud);
    }
    if (parts.contains(Battery::Position::chargingCase)) add(capabilities.chargingCase, Battery::Position::chargingCase);
    editor.initialRules_ = editor.rules_;
    return editor;
}

std::string BatteryAlertsEditor::partTitle(Position position) {
    switch (position) {
    case Position::chargingCase: return Strings::loc_BatteryAlertDevicePartChargingCase();
    case Position::leftBud:
    case Position::rightBud: return Strings::loc_BatteryAlertDevicePartBuds();
    case Position::main: return Strings::loc_BatteryAlertDevicePartMain();
    }
    return Strings::loc_BatteryAlertDevicePartMain();
}

BatteryAlertsEditor::Rule* BatteryAlertsEditor::find(Kind kind, Position position) {
    const auto found = std::find_if(rules_.begin(), rules_.end(),
                                    [&](const Rule& rule) { return rule.kind == kind && rule.position == position; });
    return found == rules_.end() ? nullptr : &*found;
}

void BatteryAlertsEditor::setEnabled(Kind kind, Position position, bool enabled) {
    if (auto* rule = find(kind, position)) rule->isEnabled = enabled;
}

void BatteryAlertsEditor::setPercent(Kind kind, Position position, int percent) {
    if (auto* rule = find(kind, position)) rule->percent = std::clamp(percent, 1, 100);
}

BatteryAlertsEditor::Style BatteryAlertsEditor::style(Kind kind) const {
    if (const auto& chosen = kind == Kind::lowBattery ? lowBatteryStyle_ : chargedStyle_) return *chosen;
    if (isStored_) {
        return (kind == Kind::lowBattery ? stored_->lowBatteryAlertPresentation() : stored_->chargedAlertPresentation()).visualStyle;
    }
    return kind == Kind::lowBattery ? BatteryAlertPresentation::lastUsedVisualStyleForLowBatteryAlert()
                                    : BatteryAlertPresentation::lastUsedVisualStyleForChargedAlert();
}

void BatteryAlertsEditor::setStyle(Kind kind, Style style) {
    (kind == Kind::lowBattery ? lowBatteryStyle_ : chargedStyle_) = style;
}

const std::vector<BatteryAlertsEditor::Style>& BatteryAlertsEditor::offeredStyles() {
    static const std::vector<Style> styles = {Style::actionHUD, Style::wexlo, Style::macOS};
    return styles;
}

std::string BatteryAlertsEditor::styleTitle(Style style) {
    switch (style) {
    case Style::actionHUD: return Strings::loc_BatteryAlertSetupStyleActionHUDShort();
    case Style::wexlo: return Strings::loc_BatteryAlertSetupStyleCircularNotificationShort();
    default: return Strings::loc_BatteryAlertSetupStyleStandardMacOSNotificationShort();
    }
}

bool BatteryAlertsEditor::hasChanges() const {
    if (rules_ != initialRules_) return true;
    for (const auto kind : {Kind::lowBattery, Kind::charged}) {
        const auto& chosen = kind == Kind::lowBattery ? lowBatteryStyle_ : chargedStyle_;
        if (!chosen) continue;
        if (!isStored_) return true;
        const auto& presentation =
            kind == Kind::lowBattery ? stored_->lowBatteryAlertPresentation() : stored_->chargedAlertPresentation();
        if (presentation.visualStyle != *chosen) return true;
    }
    return false;
}

ModernBatteryAlertConfiguration BatteryAlertsEditor::configuration() const {
    auto configuration = *stored_;
    if (!isStored_) {
        // A first configuration starts from the last-used presentations, as
        // the scripting's first rule does.
        configuration.setLowBatteryAlertPresentation(BatteryAlertPresentation::defaultForLowBatteryAlert());
        configuration.setChargedAlertPresentation(BatteryAlertPresentation::defaultForChargedAlert());
    }
    for (std::size_t index = 0; index < rules_.size(); ++index) {
        const auto& rule = rules_[index];
        if (isStored_ && rule == initialRules_[index]) continue;
        const BatteryAlertPartDefinition definition(rule.percent / 100.0, rule.isEnabled, WexBase::Date::now());
        if (rule.kind == Kind::lowBattery) {
            WexCore::updateLowBatteryDefinition(configuration, definition, rule.position);
        } else {
            WexCore::updateChargedDefinition(configuration, definition, rule.position);
        }
    }
    if (lowBatteryStyle_) {
        auto presentation = configuration.lowBatteryAlertPresentation();
        presentation.visualStyle = *lowBatteryStyle_;
        configuration.setLowBatteryAlertPresentation(presentation);
    }
    if (chargedStyle_) {
        auto presentation = configuration.chargedAlertPresentation();
        presentation.visualStyle = *chargedStyle_;
        configuration.setChargedAlertPresentation(presentation);
    }
    return configuration;
}

void BatteryAlertsEditor::save() {
    auto configuration = this->configuration();
    storage_->store(configuration);
    stored_ = std::move(configuration);
    isStored_ = true;
    initialRules_ = rules_;
}

} // namespace WexUI
