#pragma once

// The application object's methods on the scripting connection, and the
// device object's two element lists:
//   Devices(b liveOnly) → aa{sv}                 id and name of each, sorted
//   LiveDeviceSnapshots() → aa{sv}               25 keys each (a missing
//                                                listening mode: no key)
//   Batteries(s device) → aa{sv}                 every battery property
//   BatteryAlerts(s device) → aa{sv}             every alert property
//   BatteryProperty(s device, u index, s name) → v
//   SetBatteryAlertProperty(s device, u index, s name, v value)
//                                                threshold (percent), enabled
//   Application() → a{sv}                        the application's properties;
//                                                devices as scripting ids
//   SetApplicationProperty(s name, v value)      spatialAudioMode
// A device is named as device resolution takes it; battery and alert
// objects are named by their index in the device's list at the call, so an
// index may name another object once the device's lists changed.
//
// GUARANTEES
// - Script error 6 for devices that do not resolve (the resolution's text),
//   an index past the list ("Invalid argument: index"), unknown properties
//   and unreadable values (non-finite thresholds included); error 9 from
//   the Spatial Audio setter. Errors travel as ScriptingDeviceCommands says.
// - An unreadable Spatial Audio mode is ignored and answered as done.

#include "helper/Scripting/ScriptApplication.hpp"
#include "helper/Scripting/ScriptingConnection.hpp"

namespace WexloHelper {

class ScriptingApplicationCommands {
public:
    // application must outlive the commands.
    explicit ScriptingApplicationCommands(const ScriptApplication& application);

    // Adds the methods (before the connection starts).
    void addTo(ScriptingConnection& connection) const;

    void devices(ScriptCommandContext& command, bool liveOnly) const;
    void liveDeviceSnapshots(ScriptCommandContext& command) const;
    void batteries(ScriptCommandContext& command, const std::string& device) const;
    void batteryAlerts(ScriptCommandContext& command, const std::string& device) const;
    void batteryProperty(ScriptCommandContext& command, const std::string& device, std::uint64_t index,
                         const std::string& name) const;
    void setBatteryAlertProperty(ScriptCommandContext& command, const std::string& device, std::uint64_t index,
                                 const std::string& name, const ScriptValue& value) const;
    void application(ScriptCommandContext& command) const;
    void setApplicationProperty(ScriptCommandContext& command, const std::string& name, const ScriptValue& value) const;

private:
    ScriptDevice resolve(const std::string& device) const;

    const ScriptApplication& application_;
};

} // namespace WexloHelper
