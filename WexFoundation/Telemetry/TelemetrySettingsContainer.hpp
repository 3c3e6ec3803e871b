#pragma once

// Where the user's consent to telemetry is read and set: on when the privacy
// class is above classE. The telemetry manager is the one implementer; the
// synced preferences hand it out through this interface.

namespace WexFoundation {

class TelemetrySettingsContainer {
public:
    virtual ~TelemetrySettingsContainer() = default;

    virtual bool isTelemetryEnabled() const = 0;
    // true stores classB, false classE.
    virtual void setTelemetryEnabled(bool enabled) = 0;
};

} // namespace WexFoundation
