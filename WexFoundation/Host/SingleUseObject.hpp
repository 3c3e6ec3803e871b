#pragma once

// A base for objects whose one-time activation must never run twice.
//
//   class HeadsetSession : public WexFoundation::SingleUseObject { ... };
//   void HeadsetSession::activate() { ensureSingleUse(); ... }

#include <atomic>
#include <string>

namespace WexFoundation {

class SingleUseObject {
public:
    virtual ~SingleUseObject() = default;

    // Marks the object used. Throws LodoFoundation::TextError "Attempting to reuse existing "
    // followed by the object's type name (without namespaces) when it was
    // used before; it stays used. Safe from any thread: of two racing calls
    // exactly one succeeds.
    void ensureSingleUse();

private:
    std::atomic<bool> activated_{false};
};

} // namespace WexFoundation
