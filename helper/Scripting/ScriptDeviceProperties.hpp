#pragma once

// The properties of the dictionary's device object, each read from the
// device's current record (the live one first), and the two settable ones.
//
// Values travel as the bus carries them: texts, Booleans, codes as unsigned
// numbers, dates as seconds since 2001 (a double), lists as arrays, a
// missing value as null. The object's specifier is its scripting identifier:
// a script names the device again by it.
//
// GUARANTEES
// - Reads never fail: what is no longer live is described from the
//   snapshot, and look-ups that find nothing give the fallbacks ('dukn',
//   'asid', false, missing value).
// - A refused setting (a device the registry does not know, a feature the
//   device does not support) reports script error 9 on the command with its
//   reason and changes nothing.

#include "helper/Scripting/ScriptCommandContext.hpp"
#include "helper/Scripting/ScriptDeviceActionChecks.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexloHelper {

class ScriptDeviceProperties {
public:
    // The error number of refused settings.
    static constexpr std::int32_t refusedSettingErrorNumber = 9;

    // checks must outlive the properties; registry non-null (the checks'
    // resolver's registry, writable).
    ScriptDeviceProperties(const ScriptDeviceActionChecks& checks,
                           std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry,
                           std::shared_ptr<const ScriptDeviceFacts> facts);

    // Every readable property's name, in the dictionary's order.
    static const std::vector<std::string>& names();
    // The property's value; none for a name that is no property.
    std::optional<platform::xpc::XPCObject> value(const ScriptDevice& device, std::string_view name) const;

    // The registry's identifier when it knows the device, else the device's own.
    std::string scriptingID(const WexFoundation::Device& current) const;
    // Live by the snapshot's identifier or address.
    bool isNearby(const ScriptDevice& device) const;
    bool isFavorite(const WexFoundation::Device& current) const;
    // None without listening modes; the classic record's mode first.
    std::optional<WexFoundation::ListeningMode> listeningMode(const WexFoundation::Device& current) const;

    void setPinned(const ScriptDevice& device, bool pinned, ScriptCommandContext& command) const;
    void setFavorite(const ScriptDevice& device, bool favorite, ScriptCommandContext& command) const;

private:
    // The registry's record of a device whose feature is supported, or none
    // with error 9 reported on the command.
    std::optional<WexFoundation::DeviceDescription> settableDescription(const WexFoundation::Device& current,
                                                                        WexCore::DeviceSettingsFeature feature,
                                                                        const char* unknownDevice,
                                                                        ScriptCommandContext& command) const;
    bool isRoute(const WexFoundation::Device& current, bool input) const;

    const ScriptDeviceActionChecks& checks_;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry_;
    std::shared_ptr<const ScriptDeviceFacts> facts_;
};

} // namespace WexloHelper
