#pragma once

// The step the headset connection service has entered, as it reports it:
// bluetooth 0, arbitration 1, hijack 2, route 3 (a retried attempt starts
// again at 0). Its text is the case name; other raw values name no step.

#include "WexFoundation/Records/EnumTable.hpp"

#include <string_view>

namespace WexAudio {

enum class HeadsetConnectorServiceStep { bluetooth, arbitration, hijack, route };

} // namespace WexAudio

template <>
struct WexFoundation::EnumTraits<WexAudio::HeadsetConnectorServiceStep> {
    using S = WexAudio::HeadsetConnectorServiceStep;
    static constexpr std::string_view typeName = "HeadsetConnectorServiceStep";
    static constexpr EnumCase<S> cases[] = {
        {S::bluetooth, 0, "bluetooth"}, {S::arbitration, 1, "arbitration"}, {S::hijack, 2, "hijack"}, {S::route, 3, "route"}};
};
