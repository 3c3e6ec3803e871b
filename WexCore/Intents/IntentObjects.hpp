#pragma once

// The eight object types intents carry, generated from IntentTable.hpp:
// IntentDeviceModel, IntentDevice, IntentBattery, IntentDeviceHeadsetState,
// IntentDeviceStatus, IntentSpatialAudioState, IntentDisplayDevice and
// IntentWidgetStyle. Each is an INObject (identifier, display string,
// pronunciation hint) whose properties are stored by name and absent until
// set; each property has a getter named after it and a setter set<Name>:
//
//   auto status = std::make_shared<IntentDeviceStatus>(std::nullopt, "ZorPods", std::nullopt);
//   status->setDevice(device);               // held, not copied
//   status->setBatteryLevel(0.8);
//   status->audioState();                    // IntentDeviceAudioState, raw 0 while unset
//
// Texts and numbers read as std::optional, objects as std::shared_ptr (null
// while unset), lists as std::optional<std::vector<...>>, enumerations as
// their raw value (any integer, 0 while unset). propertySpecs() is the
// class's table for the keyed form (platform/intents/INObject.hpp).

#include "WexCore/Intents/IntentEnumerations.hpp"
#include "WexCore/Intents/IntentTable.hpp"
#include "platform/intents/INObject.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace WexCore {

// Declares the getter, the setter and the value type <Name>Type of one property.
#define WEX_INTENT_DECLARE_ACCESSORS(N, name, Name, Access)                                                            \
    using Name##Type = platform::intents::Access::Type;                                                                \
    Name##Type name() const;                                                                                           \
    void set##Name(Name##Type value);

// Defines them, in the .cpp files.
#define WEX_INTENT_DEFINE_ACCESSORS(N, name, Name, Access)                                                             \
    N::Name##Type N::name() const { return platform::intents::Access::read(*this, #name); }                            \
    void N::set##Name(Name##Type value) { platform::intents::Access::write(*this, #name, std::move(value)); }

// One entry of a class's property table.
#define WEX_INTENT_PROPERTY_SPEC(N, name, Name, Access) platform::intents::Access::spec(#name),

#define WEX_INTENT_DECLARE_OBJECT(Type, PROPERTIES)                                                                    \
    class Type : public platform::intents::INObject {                                                                  \
    public:                                                                                                            \
        static constexpr std::string_view staticClassName = #Type;                                                     \
        using INObject::INObject;                                                                                      \
        std::string_view className() const override { return staticClassName; }                                        \
        static std::span<const platform::intents::PropertySpec> propertySpecs();                                       \
        PROPERTIES(WEX_INTENT_DECLARE_ACCESSORS, Type)                                                                 \
    };
WEX_INTENT_OBJECTS(WEX_INTENT_DECLARE_OBJECT)
#undef WEX_INTENT_DECLARE_OBJECT

} // namespace WexCore
