#pragma once

// The version facts that the feedback client sends in the header
// "x-feedback-version-info": Base64 of the payload's JSON.
//
// Keyed form, in this order: "appVersion" (text, 1.2.3), "appBuild" (number),
// "osVersion" (text), "osBuild" (text), "model" (text, only when present).

#include "WexFoundation/Base.hpp"
#include "WexBase/Value.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexFoundation {

struct AppVersionInfoPayload {
    LodoFoundation::SoftwareVersion appVersion;
    std::int64_t appBuild = 0;
    LodoFoundation::SoftwareVersion osVersion;
    std::string osBuild;
    std::optional<std::string> model;

    // The running process's: SoftwareVersion::currentApp(), appBuildNumber(),
    // SoftwareVersion::currentOS(), the system's build code ("*" when there
    // is none) and the model identifier. Built once.
    static const AppVersionInfoPayload& current();

    // The keyed form.
    Value encoded() const;
    // Standard Base64 of the compact JSON of encoded(), without line breaks;
    // empty when the JSON cannot be written.
    std::string base64Encoded() const;

    friend bool operator==(const AppVersionInfoPayload&, const AppVersionInfoPayload&) = default;
};

} // namespace WexFoundation
