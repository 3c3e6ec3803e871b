#pragma once

// One labelled value of a trusted signal: the lowest user class that admits
// it, the key it is sent under and its text, sent verbatim. Values are
// immutable and shared between copies of a signal.

#include "WexFoundation/Telemetry/TelemetryPrivacyClass.hpp"

#include <memory>
#include <string>

namespace WexFoundation {

class TrustedTelemetryValue {
public:
    virtual ~TrustedTelemetryValue() = default;

    virtual TelemetryPrivacyClass privacyClass() const = 0;
    virtual std::string key() const = 0;
    virtual std::string value() const = 0;
};

using TrustedTelemetryValuePtr = std::shared_ptr<const TrustedTelemetryValue>;

} // namespace WexFoundation
