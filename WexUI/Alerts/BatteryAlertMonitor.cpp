#include "WexUI/Alerts/BatteryAlertMonitor.hpp"

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "platform/defaults/Defaults.hpp"

#include <stdexcept>

namespace WexUI {

using WexFoundation::Battery;
using WexFoundation::Device;
using WexFoundation::ModernBatteryAlertConfiguration;

namespace {

constexpr BatteryAlertKind kKinds[] = {BatteryAlertKind::lowBattery, BatteryAlertKind::charged};

const ModernBatteryAlertConfiguration::AlertMap& rules(const ModernBatteryAlertConfiguration& configuration,
                                                       BatteryAlertKind kind) {
    return kind == BatteryAlertKind::lowBattery ? configuration.lowBatteryAlerts() : configuration.chargedAlerts();
}

// Whether the level has gone back over the rule, which arms it again.
bool isBackOver(const Battery& battery, double threshold, BatteryAlertKind kind) {
    return kind == BatteryAlertKind::lowBattery ? battery.level() > threshold : battery.level() < threshold;
}

const Battery* batteryAt(const Device& device, Battery::Position position) {
    for (const auto& battery : device.batteries) {
        if (battery.position() == position) return &battery;
    }
    return nullptr;
}

} // namespace

BatteryAlertMonitor::BatteryAlertMonitor(Options options) : options_(std::move(options)) {
    if (!options_.configuration) throw std::invalid_argument("BatteryAlertMonitor needs the configuration look-up");
    if (!options_.present) throw std::invalid_argument("BatteryAlertMonitor needs a presenter");
    if (!options_.currentRecord) throw std::invalid_argument("BatteryAlertMonitor needs the current records");
    if (options_.memory && (!options_.memory->load || !options_.memory->modify)) {
        throw std::invalid_argument("BatteryAlertMonitor's memory needs load and modify");
    }
    if (options_.memory) rememberedAtStart_ = options_.memory->load();
}

void BatteryAlertMonitor::rearm(const Key& key, std::set<std::string>& rearmed) {
    const auto text = remembered(key);
    if (fired_.erase(key) != 0 || rememberedAtStart_.erase(text) != 0) rearmed.insert(text);
}

std::string BatteryAlertMonitor::remembered(const Key& key) {
    return std::get<0>(key) + "\t" + std::to_string(static_cast<int>(std::get<1>(key))) + "\t" +
           std::to_string(static_cast<int>(std::get<2>(key)));
}

BatteryAlertMonitor::Options::Memory BatteryAlertMonitor::rememberedIn(platform::defaults::Defaults& defaults,
                                                                       std::string key) {
    using WexFoundation::Value;
    const auto read = [](const std::optional<Value>& stored) {
        std::set<std::string> texts;
        if (const auto* list = stored ? stored->arrayValue() : nullptr) {
            for (const auto& item : *list) {
                if (const auto* text = item.stringValue()) texts.insert(*text);
            }
        }
        return texts;
    };
    return {
        .load = [&defaults, key, read] { return read(defaults.value(key)); },
        .modify = [&defaults, key, read](const std::function<void(std::set<std::string>&)>& change) {
            try {
                (void)defaults.modifyValue(key, [&](const std::optional<Value>& stored) -> std::optional<Value> {
                    auto texts = read(stored);
                    change(texts);
                    Value::Array list;
                    for (auto& text : texts) list.emplace_back(text);
                    return Value(std::move(list));
                });
            } catch (const std::exception&) {
                // Not remembered: at worst a later run raises this crossing once more.
            }
        },
    };
}

std::optional<BatteryAlert> BatteryAlertMonitor::holding(const Device& device,
                                                         const ModernBatteryAlertConfiguration& configuration,
                                                         const Battery& battery, BatteryAlertKind kind) {
    const auto& map = rules(configuration, kind);
    const auto rule = map.find(battery.position());
    if (rule == map.end() || !rule->second.isEnabled()) return std::nullopt;
    const double threshold = rule->second.value();
    const bool holds = kind == BatteryAlertKind::lowBattery ? !battery.isCharging() && battery.level() <= threshold
                                                            : battery.isCharging() && battery.level() >= threshold;
    if (!holds) return std::nullopt;
    return BatteryAlert{
        .deviceID = device.id,
        .deviceName = device.defaultDisplayName(),
        .position = battery.position(),
        .kind = kind,
        .level = battery.level(),
        .presentation = kind == BatteryAlertKind::lowBattery ? configuration.lowBatteryAlertPresentation()
                                                             : configuration.chargedAlertPresentation(),
    };
}

void BatteryAlertMonitor::deviceChanged(const WexCore::LiveDeviceChange& change) {
    if (change.kind == WexCore::LiveDeviceChange::Kind::lost) {
        const auto& id = change.previous->id;
        WexBase::UnfairLockGuard guard(lock_);
        std::erase_if(waiting_, [&](const auto& entry) { return std::get<0>(entry.first) == id; });
        return;
    }
    const Device& device = *change.current;
    // Asked outside the lock: the storage has locks of its own.
    const auto configuration = options_.configuration(device);
    std::vector<BatteryAlert> toPresent;
    std::set<std::string> fired;
    std::set<std::string> rearmed;
    {
        WexBase::UnfairLockGuard guard(lock_);
        for (const auto kind : kKinds) {
            for (const auto position : {Battery::Position::main, Battery::Position::chargingCase,
                                        Battery::Position::leftBud, Battery::Position::rightBud}) {
                const Key key{device.id, position, kind};
                const auto* battery = batteryAt(device, position);
                const auto* map = configuration ? &rules(*configuration, kind) : nullptr;
                const auto rule = map ? map->find(position) : ModernBatteryAlertConfiguration::AlertMap::const_iterator();
                if (!map || rule == map->end() || !rule->second.isEnabled()) {
                    rearm(key, rearmed);
                    waiting_.erase(key);
                    continue;
                }
                // A part the device does not report now keeps its state.
                if (!battery) continue;
                if (isBackOver(*battery, rule->second.value(), kind)) {
                    rearm(key, rearmed);
                    waiting_.erase(key);
                    continue;
                }
                auto alert = holding(device, *configuration, *battery, kind);
                if (!alert) continue;
                if (holds_ != 0) {
                    if (auto found = waiting_.find(key); found != waiting_.end()) found->second = *alert;
                }
                // A crossing an earlier run raised counts as raised.
                if (rememberedAtStart_.erase(remembered(key)) != 0) {
                    fired_.insert(key);
                    continue;
                }
                if (!fired_.insert(key).second) continue;
                fired.insert(remembered(key));
                if (holds_ != 0) waiting_.insert_or_assign(key, std::move(*alert));
                else toPresent.push_back(std::move(*alert));
            }
        }
    }
    if (options_.memory && (!fired.empty() || !rearmed.empty())) {
        options_.memory->modify([&](std::set<std::string>& stored) {
            for (const auto& key : rearmed) stored.erase(key);
            stored.insert(fired.begin(), fired.end());
        });
    }
    for (const auto& alert : toPresent) options_.present(alert);
}

void BatteryAlertMonitor::setHeld(Hold hold, bool held) {
    std::vector<BatteryAlert> released;
    {
        WexBase::UnfairLockGuard guard(lock_);
        const auto before = holds_;
        const auto bit = static_cast<std::uint8_t>(hold);
        holds_ = held ? (holds_ | bit) : (holds_ & ~bit);
        if (before == 0 || holds_ != 0) return;
        for (auto& [key, alert] : waiting_) released.push_back(std::move(alert));
        waiting_.clear();
    }
    for (const auto& alert : stillHolding(std::move(released))) options_.present(alert);
}

std::vector<BatteryAlert> BatteryAlertMonitor::stillHolding(std::vector<BatteryAlert> waiting) const {
    std::vector<BatteryAlert> alerts;
    for (const auto& alert : waiting) {
        const auto device = options_.currentRecord(alert.deviceID);
        if (!device) continue;
        const auto configuration = options_.configuration(*device);
        const auto* battery = batteryAt(*device, alert.position);
        if (!configuration || !battery) continue;
        if (auto now = holding(*device, *configuration, *battery, alert.kind)) alerts.push_back(std::move(*now));
    }
    return alerts;
}

std::function<std::optional<ModernBatteryAlertConfiguration>(const Device&)> storedBatteryAlertConfigurations(
    std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage,
    std::shared_ptr<const WexFoundation::DeviceDescriptionsStorageManager> registry) {
    if (!storage || !registry) throw std::invalid_argument("The battery-alert look-up needs the storage and the registry");
    return [storage = std::move(storage), registry = std::move(registry)](const Device& device) {
        return storage->existingConfiguration(WexFoundation::batteryAlertTarget(device, *registry));
    };
}

bool BatteryAlertMonitor::isHeld() const {
    WexBase::UnfairLockGuard guard(lock_);
    return holds_ != 0;
}

} // namespace WexUI
