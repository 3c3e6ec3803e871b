#pragma once

// One request to connect a headset, optionally with a listening mode to apply
// and the microphone to switch on or off afterwards. Scripting commands build
// it; it travels between processes as its archive, a dictionary of the value
// tree, so the keys and value kinds below bind both ends.
//
// ARCHIVE (written in this order; absent optionals leave their key out):
//   "id"                   text    upper-case UUID
//   "microphoneState"      integer 0 enabled, 1 disabled
//   "listeningMode"        integer 0 normal ... 3 adaptive
//   "target.deviceID"      text    } exactly one of the three,
//   "target.deviceAddress" data    } by the target's case
//   "target"               text    } "nearest" or "favorite"
// Decoding checks each key's kind; the first failure logs one fault line and
// gives no request. A number that is not a whole number is refused.
//
//   HeadsetConnectionRequest request(Target::nearest(), ListeningMode::adaptive, std::nullopt);
//   const auto archive = request.archive();
//   auto received = HeadsetConnectionRequest::fromArchive(archive);   // nullopt when malformed

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/Value.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace WexFoundation {
struct Device;
struct DeviceDescription;
} // namespace WexFoundation

namespace WexCore {

class HeadsetConnectionRequest {
public:
    // Which headset to connect.
    class Target {
    public:
        struct DeviceID {
            std::string identifier;
            friend bool operator==(const DeviceID&, const DeviceID&) = default;
        };
        // The address bytes as given; their length is not checked.
        struct DeviceAddress {
            WexBase::Data bytes;
            friend bool operator==(const DeviceAddress&, const DeviceAddress&) = default;
        };
        struct Nearest {
            friend bool operator==(const Nearest&, const Nearest&) = default;
        };
        struct Favorite {
            friend bool operator==(const Favorite&, const Favorite&) = default;
        };
        using Case = std::variant<DeviceID, DeviceAddress, Nearest, Favorite>;

        static Target deviceID(std::string identifier) { return Target(DeviceID{std::move(identifier)}); }
        static Target deviceAddress(WexBase::Data bytes) { return Target(DeviceAddress{std::move(bytes)}); }
        static Target nearest() { return Target(Nearest{}); }
        static Target favorite() { return Target(Favorite{}); }

        const Case& value() const { return value_; }

        // The address of a deviceAddress target of exactly six bytes; none for
        // any other length or case. Whoever acts on a request refuses the
        // other lengths: the archive keeps whatever bytes were sent.
        std::optional<WexFoundation::WCBluetoothAddress> bluetoothAddress() const;

        // `ID: "<id>"`, "Address: <aa:bb:cc:dd:ee:ff>", "Nearest", "Favorite".
        std::string description() const;

        friend bool operator==(const Target&, const Target&) = default;

    private:
        explicit Target(Case value) : value_(std::move(value)) {}
        Case value_;
    };

    enum class MicrophoneState { enabled = 0, disabled = 1 };

    // The class name under which the request travels where one is named.
    static constexpr std::string_view archivedClassName = "WexCore.HeadsetConnectionRequest";

    // A new request (fresh id). Every argument is required.
    HeadsetConnectionRequest(Target target, std::optional<WexFoundation::ListeningMode> listeningMode,
                             std::optional<MicrophoneState> microphoneState);
    // Connect the device by its id; nothing else changes.
    explicit HeadsetConnectionRequest(const WexFoundation::Device& device);
    explicit HeadsetConnectionRequest(const WexFoundation::DeviceDescription& description);

    // The request an archive holds, or none (after one fault line) when a key
    // is missing, of another kind or holds a value outside its cases.
    static std::optional<HeadsetConnectionRequest> fromArchive(const WexBase::Value& archive);
    // The archive, keys in the order above.
    WexBase::Value archive() const;

    const WexBase::UUID& id() const { return id_; }
    const Target& target() const { return target_; }
    const std::optional<WexFoundation::ListeningMode>& listeningMode() const { return listeningMode_; }
    const std::optional<MicrophoneState>& microphoneState() const { return microphoneState_; }

    // "HeadsetConnectionRequest(<ID>, deviceAddress: 0a-0b-..., ANC, mic: enabled)".
    std::string description() const;

    friend bool operator==(const HeadsetConnectionRequest&, const HeadsetConnectionRequest&) = default;

private:
    HeadsetConnectionRequest(WexBase::UUID id, Target target, std::optional<WexFoundation::ListeningMode> listeningMode,
                             std::optional<MicrophoneState> microphoneState);

    WexBase::UUID id_;
    Target target_;
    std::optional<WexFoundation::ListeningMode> listeningMode_;
    std::optional<MicrophoneState> microphoneState_;
};

// "enabled" or "disabled".
std::string_view description(HeadsetConnectionRequest::MicrophoneState state);

} // namespace WexCore

// The case's position (0 to 3), then its payload.
template <>
struct std::hash<WexCore::HeadsetConnectionRequest::Target> {
    std::size_t operator()(const WexCore::HeadsetConnectionRequest::Target& target) const noexcept;
};
