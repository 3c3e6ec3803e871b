#pragma once

// One way of keeping the system's own volume and brightness display hidden.
// A suppressor suppresses from activate() until restoreOSDUIHelper() or its
// destruction, which both let the display through again; in between it can
// let the display through for a while and take that back.

namespace SystemAssist {

class SystemHUDSuppressionImplementation {
public:
    virtual ~SystemHUDSuppressionImplementation() = default;

    virtual void activate() = 0;
    virtual void temporarilyRestoreOSDUIHelper() = 0;
    virtual void undoTemporaryRestore() = 0;
    virtual void restoreOSDUIHelper() = 0;
};

} // namespace SystemAssist
