#pragma once

// The Dovez headset state of a classic device, read from the one-byte codes
// of its BluetoothClassicDeviceData: switching, listening mode, streaming,
// and which buds are in an ear or in the case. A plain value; keyed form
// under the field names, every key required.
//
// The bud lists are always in the order left, then right, so equal states
// compare equal.

#include "WexClassic/Device/ListeningModeConfig.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/BudState.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace WexClassic {

struct BluetoothClassicDeviceData;

// Automatic switching between the user's devices; "—", "On", "Off".
enum class BluetoothClassicSmartRoutingMode { unknown, enabled, disabled };
std::string_view description(BluetoothClassicSmartRoutingMode mode);

struct BluetoothClassicHeadsetState {
    enum class StreamState { idle, streaming };

    BluetoothClassicSmartRoutingMode smartRoutingMode = BluetoothClassicSmartRoutingMode::unknown;
    WexFoundation::ListeningMode listeningMode = WexFoundation::ListeningMode::normal;
    ListeningModeConfig listeningModeConfigs{};
    bool inEarDetectEnabled = false;
    StreamState streamState = StreamState::idle;
    bool isBudStateReliable = false;
    std::vector<WexFoundation::BudState> inEarState{};
    std::vector<WexFoundation::BudState> inCaseState{};
    WexFoundation::BudState primarySide = WexFoundation::BudState::right;
    std::int64_t clickHoldModeLeft = 0;
    std::int64_t clickHoldModeRight = 0;

    // Never fails: unknown codes give unknown, normal, idle or right.
    static BluetoothClassicHeadsetState fromData(const BluetoothClassicDeviceData& data);

    // "L", "R" or "L,R"; empty for no buds.
    std::string inEarDescription() const;
    std::string inCaseDescription() const;
    // "SR: … LM: … P: … S: … iE: (…) iC: (…) ", with the trailing blank.
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static BluetoothClassicHeadsetState decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const BluetoothClassicHeadsetState&, const BluetoothClassicHeadsetState&) = default;
};

// "Idle" or "Streaming".
std::string_view description(BluetoothClassicHeadsetState::StreamState state);

} // namespace WexClassic

template <>
struct WexFoundation::EnumTraits<WexClassic::BluetoothClassicSmartRoutingMode> {
    using M = WexClassic::BluetoothClassicSmartRoutingMode;
    static constexpr std::string_view typeName = "BluetoothClassicSmartRoutingMode";
    static constexpr EnumCase<M> cases[] = {{M::unknown, 0, "unknown"}, {M::enabled, 1, "enabled"}, {M::disabled, 2, "disabled"}};
};

template <>
struct WexFoundation::EnumTraits<WexClassic::BluetoothClassicHeadsetState::StreamState> {
    using S = WexClassic::BluetoothClassicHeadsetState::StreamState;
    static constexpr std::string_view typeName = "StreamState";
    static constexpr EnumCase<S> cases[] = {{S::idle, 0, "idle"}, {S::streaming, 1, "streaming"}};
};

template <>
struct std::hash<WexClassic::BluetoothClassicHeadsetState> {
    std::size_t operator()(const WexClassic::BluetoothClassicHeadsetState& state) const noexcept;
};
