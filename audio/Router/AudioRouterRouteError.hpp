/*
 * Carries one optional text as an exception that can be caught as the library's base error. The
 * base receives an empty string when there is no text, while the class's own copy keeps absent and
 * empty apart.
 */
#pragma once
// The router's own failure: one fixed English text, no failure reason,
// recovery suggestion or help anchor.
#include "WexBase/Error.hpp"
#include <optional>
#include <string>

namespace WexAudio {

class AudioRouterRouteError : public WexBase::Error {
public:
    // The base is initialised before the member, so the text is copied for the base first and only
    // then moved into the member.
    explicit AudioRouterRouteError(std::optional<std::string> description)
        : Error(description.value_or("")), description_(std::move(description)) {}

    const std::optional<std::string>& errorDescriptionText() const { return description_; }

    // These fixed texts are passed to the constructor where the router throws.
    static inline const std::string couldNotFindDeviceRoute = "Couldn't find device route.";
    static inline const std::string couldNotFindOutputAudioDevice = "Couldn't find output audio device.";
    static inline const std::string couldNotFindInputDeviceRoute = "Couldn't find input device route.";
    static inline const std::string couldNotFindInputAudioDevice = "Couldn't find input audio device.";
    static inline const std::string outputDeviceUnavailable = "Output device unavailable";
    static inline const std::string internalError = "Internal error";

private:
    std::optional<std::string> description_;
};

} // namespace WexAudio
