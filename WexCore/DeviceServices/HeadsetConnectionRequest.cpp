/*
 * Builds connection requests, converts them to and from a dictionary archive, and renders them as
 * text for people. Reading goes id, target, microphone, listening mode and stops at the first bad
 * entry, so a caller gets a complete request or none. Writing and reading share one set of key
 * names. Code that depends on the kind of target mostly goes through std::visit with one overload
 * per case, so a new case does not compile there until it is handled.
 */
#include "WexCore/DeviceServices/HeadsetConnectionRequest.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/Hex.hpp"

#include <cmath>
#include <cstdint>

namespace WexCore {

namespace {


// Both archive() and fromArchive() use these keys, so writer and reader cannot drift apart within
// one build. Changing a text breaks exchange with a process that still uses the old one.
constexpr std::string_view kRequestIDKey = "id";
constexpr std::string_view kRequestMicrophoneStateKey = "microphoneState";
constexpr std::string_view kRequestListeningModeKey = "listeningMode";
constexpr std::string_view kRequestDeviceIDKey = "target.deviceID";
constexpr std::string_view kRequestDeviceAddressKey = "target.deviceAddress";
constexpr std::string_view kRequestTargetKey = "target";

// The logger is built on first use and then shared, so it does not depend on the initialization
// order of globals in other source files.
const platform::log::Logger& requestLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "HeadsetConnectionRequest");
    return logger;
}

// A whole number, from an integer or from a real without a fraction; a
// fraction is never cut off.
std::optional<std::int64_t> requestWholeNumber(const WexBase::Value& value) {
    // The integer is tried first because a detour through double would round large values, those
    // beyond 2^53.
    if (const auto integer = value.integerValue()) return integer;
    const auto real = value.doubleValue();
    // 2.0 passes and 2.5 is refused. The finite check is needed because truncating infinity gives
    // infinity again, which would pass as whole.
    if (!real || !std::isfinite(*real) || std::trunc(*real) != *real) return std::nullopt;
    // Converting a double outside the int64 range is undefined behaviour. The bound sits just
    // inside 2^63, about 9.223e18, so the cast below is always defined.
    if (*real < -9.2e18 || *real > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(*real);
}

// Works on the full 64-bit number and names each accepted value, so 2 or -1 gives none instead of
// an enum value without a name. The numbers must match what archive() writes.
std::optional<HeadsetConnectionRequest::MicrophoneState> microphoneStateFromRaw(std::int64_t raw) {
    switch (raw) {
    case 0: return HeadsetConnectionRequest::MicrophoneState::enabled;
    case 1: return HeadsetConnectionRequest::MicrophoneState::disabled;
    default: return std::nullopt;
    }
}

// The target of the first target key present, checked by kind.
std::optional<HeadsetConnectionRequest::Target> decodeRequestTarget(const WexBase::Value::Dictionary& archive) {
    // The order of the lookups is the precedence: device id, then address, then the named target.
    // A key that is present with the wrong kind ends decoding; it does not fall through to the
    // next key.
    if (const auto* value = archive.find(kRequestDeviceIDKey)) {
        if (const auto* identifier = value->stringValue()) return HeadsetConnectionRequest::Target::deviceID(*identifier);
        requestLogger().fault("Failed to decode property target");
        return std::nullopt;
    }
    if (const auto* value = archive.find(kRequestDeviceAddressKey)) {
        if (const auto* bytes = value->dataValue()) return HeadsetConnectionRequest::Target::deviceAddress(*bytes);
        requestLogger().fault("Failed to decode property target");
        return std::nullopt;
    }
    const auto* value = archive.find(kRequestTargetKey);
    // A missing key and a value that is not text both end as a null pointer, so they share one
    // fault below.
    const auto* text = value ? value->stringValue() : nullptr;
    if (!text) {
        requestLogger().fault("Failed to decode property target");
        return std::nullopt;
    }
    // The match is exact and case-sensitive: "nearest" is accepted, while "Nearest", the wording
    // of Target::description(), is refused.
    if (*text == "favorite") return HeadsetConnectionRequest::Target::favorite();
    if (*text == "nearest") return HeadsetConnectionRequest::Target::nearest();
    requestLogger().fault("Failed to decode property target. Invalid value: " + *text);
    return std::nullopt;
}

} // namespace

std::optional<WexFoundation::WCBluetoothAddress> HeadsetConnectionRequest::Target::bluetoothAddress() const {
    const auto* address = std::get_if<DeviceAddress>(&value_);
    if (!address || address->bytes.size() != 6) return std::nullopt;
    return WexFoundation::WCBluetoothAddress(address->bytes);
}

std::string HeadsetConnectionRequest::Target::description() const {
    struct Describe {
        std::string operator()(const DeviceID& id) const { return "ID: \"" + id.identifier + "\""; }
        std::string operator()(const DeviceAddress& address) const {
            return "Address: " + WexFoundation::WCBluetoothAddress(address.bytes).stringRepresentation();
        }
        std::string operator()(const Nearest&) const { return "Nearest"; }
        std::string operator()(const Favorite&) const { return "Favorite"; }
    };
    return std::visit(Describe{}, value_);
}

std::string_view description(HeadsetConnectionRequest::MicrophoneState state) {
    return state == HeadsetConnectionRequest::MicrophoneState::enabled ? "enabled" : "disabled";
}

// The other constructors end here. It is the one that takes an id, which lets fromArchive() keep
// the sender's id; a new one would make the decoded request unequal to the one sent, since
// equality compares ids.
HeadsetConnectionRequest::HeadsetConnectionRequest(WexBase::UUID id, Target target,
                                                   std::optional<WexFoundation::ListeningMode> listeningMode,
                                                   std::optional<MicrophoneState> microphoneState)
    : id_(id), target_(std::move(target)), listeningMode_(listeningMode), microphoneState_(microphoneState) {}

HeadsetConnectionRequest::HeadsetConnectionRequest(Target target, std::optional<WexFoundation::ListeningMode> listeningMode,
                                                   std::optional<MicrophoneState> microphoneState)
    : HeadsetConnectionRequest(WexBase::UUID(), std::move(target), listeningMode, microphoneState) {}

HeadsetConnectionRequest::HeadsetConnectionRequest(const WexFoundation::Device& device)
    : HeadsetConnectionRequest(Target::deviceID(device.id), std::nullopt, std::nullopt) {}

HeadsetConnectionRequest::HeadsetConnectionRequest(const WexFoundation::DeviceDescription& description)
    : HeadsetConnectionRequest(Target::deviceID(description.id), std::nullopt, std::nullopt) {}

std::optional<HeadsetConnectionRequest> HeadsetConnectionRequest::fromArchive(const WexBase::Value& archive) {
    // An archive that is not a dictionary is read as an empty one, so it fails at the id check
    // with the same fault and needs no branch of its own.
    static const WexBase::Value::Dictionary empty;
    const auto* dictionary = archive.dictionaryValue();
    const auto& keys = dictionary ? *dictionary : empty;

    const auto* idValue = keys.find(kRequestIDKey);
    const auto* idText = idValue ? idValue->stringValue() : nullptr;
    const auto id = idText ? WexBase::UUID::fromString(*idText) : std::nullopt;
    if (!id) {
        requestLogger().fault("Failed to decode property id");
        return std::nullopt;
    }

    auto target = decodeRequestTarget(keys);
    // Nothing is logged here because decodeRequestTarget() has already written the fault; a second
    // line would break the rule of one per refusal.
    if (!target) return std::nullopt;

    std::optional<MicrophoneState> microphone;
    // An absent key means no microphone change, but a present and unusable one refuses the whole
    // request. Integer 1 and real 1.0 both give disabled; 1.5, 2 or a text give none.
    if (const auto* value = keys.find(kRequestMicrophoneStateKey)) {
        const auto raw = requestWholeNumber(*value);
        microphone = raw ? microphoneStateFromRaw(*raw) : std::nullopt;
        if (!microphone) {
            requestLogger().fault("Invalid MicrophoneState " + value->description());
            return std::nullopt;
        }
    }

    std::optional<WexFoundation::ListeningMode> mode;
    if (const auto* value = keys.find(kRequestListeningModeKey)) {
        const auto raw = requestWholeNumber(*value);
        // The same rule as for the microphone: a number without a matching mode refuses the
        // request rather than dropping the mode silently.
        mode = raw ? WexFoundation::fromRawValue<WexFoundation::ListeningMode>(*raw) : std::nullopt;
        if (!mode) {
            requestLogger().fault("Invalid ListeningMode " + value->description());
            return std::nullopt;
        }
    }

    return HeadsetConnectionRequest(*id, std::move(*target), mode, microphone);
}

WexBase::Value HeadsetConnectionRequest::archive() const {
    WexBase::Value::Dictionary keys;
    keys.set(std::string(kRequestIDKey), id_.uuidString());
    // The enumerator's number is the archived form, so disabled is written as 1. Renumbering the
    // enum would change the meaning of archives exchanged with other builds.
    if (microphoneState_) keys.set(std::string(kRequestMicrophoneStateKey), static_cast<std::int64_t>(*microphoneState_));
    if (listeningMode_) keys.set(std::string(kRequestListeningModeKey), WexFoundation::rawValue(*listeningMode_));
    // Holds a reference to the local dictionary and fills it in place. One overload runs per
    // visit, so exactly one target key is written; the visit has to come before the dictionary is
    // moved out.
    struct TargetKey {
        WexBase::Value::Dictionary& keys;
        void operator()(const Target::DeviceID& id) const { keys.set(std::string(kRequestDeviceIDKey), id.identifier); }
        void operator()(const Target::DeviceAddress& address) const {
            keys.set(std::string(kRequestDeviceAddressKey), address.bytes);
        }
        void operator()(const Target::Nearest&) const { keys.set(std::string(kRequestTargetKey), "nearest"); }
        void operator()(const Target::Favorite&) const { keys.set(std::string(kRequestTargetKey), "favorite"); }
    };
    std::visit(TargetKey{keys}, target_.value());
    return WexBase::Value(std::move(keys));
}

std::string HeadsetConnectionRequest::description() const {
    struct Describe {
        std::string operator()(const Target::DeviceID& id) const { return "deviceID: " + id.identifier; }
        std::string operator()(const Target::DeviceAddress& address) const {
            std::string text = "deviceAddress: ";
            // Goes byte by byte, so any length can be printed: 0a 0b gives "0a-0b", a single byte
            // has no dash, and no bytes leave just the label.
            for (std::size_t i = 0; i < address.bytes.size(); ++i) {
                if (i > 0) text += '-';
                WexBase::appendHexByte(text, address.bytes[i]);
            }
            return text;
        }
        std::string operator()(const Target::Nearest&) const { return "nearest"; }
        std::string operator()(const Target::Favorite&) const { return "favorite"; }
    };
    // The free description() functions need their namespace here: inside this member function the
    // plain name finds the class's own description() and hides them.
    return "HeadsetConnectionRequest(" + id_.uuidString() + ", " + std::visit(Describe{}, target_.value()) + ", " +
           std::string(listeningMode_ ? WexFoundation::description(*listeningMode_) : "(no listening mode)") +
           ", mic: " + std::string(microphoneState_ ? WexCore::description(*microphoneState_) : "(no mic change)") +
           ")";
}

} // namespace WexCore

// Agrees with equality, as hashed containers need: equal targets have the same case and payload,
// hence the same hash. The index goes in first so that nearest (2) and favorite (3), which carry
// no payload, still feed different input.
std::size_t std::hash<WexCore::HeadsetConnectionRequest::Target>::operator()(
    const WexCore::HeadsetConnectionRequest::Target& target) const noexcept {
    using Target = WexCore::HeadsetConnectionRequest::Target;
    WexFoundation::Hasher hasher;
    hasher.combine(target.value().index());
    if (const auto* id = std::get_if<Target::DeviceID>(&target.value())) hasher.combine(id->identifier);
    if (const auto* address = std::get_if<Target::DeviceAddress>(&target.value())) hasher.combine(address->bytes);
    return hasher.finalize();
}
