#pragma once

// The agent's permission check, in place of the platform's accessibility
// trust: the agent may tap input when a candidate input node opens read-only
// and /dev/uinput opens for writing (the udev rule or the group "input"
// grants both). Nothing can prompt the user for it: `prompt` is accepted and
// ignored. There is no privacy database either: its preflight answers -1
// ("no answer"), so the first answer decides.
//
//   auto trust = KeyInterceptorTrust::system();
//   bool mayTap = trust.accessibilityAPI(false);

#include "platform/inputtap/EvdevTapFactory.hpp"

#include <cstdint>
#include <functional>

namespace KeyInterceptor {

// The privacy database's answer for the agent: 0 granted, 1 and 2 denied,
// anything else no answer. Linux keeps none: always -1.
std::int32_t keyinterceptor_tcc_accessibility_preflight();

struct KeyInterceptorTrust {
    // The accessibility answer; the argument says whether a prompt may be shown.
    std::function<bool(bool prompt)> accessibilityAPI;
    // The privacy-database answer.
    std::function<std::int32_t()> preflight;

    static KeyInterceptorTrust system(platform::inputtap::EvdevTapOptions options = {});
};

} // namespace KeyInterceptor
