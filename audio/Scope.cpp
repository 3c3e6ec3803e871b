/*
 * Maps scopes to property address values and back. The mapping is not one to one, so a round trip
 * can change the case.
 */
#include "audio/Scope.hpp"

#include "platform/audio/Selectors.hpp"

namespace WexAudio {

using platform::audio::FourCharCode;

// Both master and main give 0, so main comes back from scopeFromValue as master.
FourCharCode scopeValue(Scope scope) {
    switch (scope) {
    case Scope::global: return platform::audio::scope::kGlobal;
    case Scope::input: return platform::audio::scope::kInput;
    case Scope::output: return platform::audio::scope::kOutput;
    case Scope::playthrough: return platform::audio::scope::kPlayThrough;
    case Scope::wildcard: return platform::audio::kWildcard;
    case Scope::master:
    case Scope::main: return 0;
    }
    return 0;
}

Scope scopeFromValue(FourCharCode value) {
    if (value == platform::audio::scope::kGlobal) return Scope::global;
    if (value == platform::audio::scope::kInput) return Scope::input;
    if (value == platform::audio::scope::kOutput) return Scope::output;
    if (value == platform::audio::scope::kPlayThrough) return Scope::playthrough;
    if (value == 0) return Scope::master;
    // Takes the wildcard value itself as well as unrecognised ones.
    return Scope::wildcard;
}

} // namespace WexAudio
