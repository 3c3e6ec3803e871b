#pragma once

// The helper's client of the HUD suppression service (SystemAssist). That
// service does not exist yet: until it does, the stand-down is a log line,
// so the helper's termination path already calls it where it belongs.

namespace WexUI {

class SystemAssistClient {
public:
    virtual ~SystemAssistClient() = default;
    // The helper ends: the service may show the system's HUD again.
    virtual void willTerminate();
};

} // namespace WexUI
