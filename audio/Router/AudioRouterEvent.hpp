#pragma once
// What subscribers of the router's events() receive, one case per change.
#include "audio/Router/AudioRouterIOParameters.hpp"
#include "audio/Routes/AudioRoute.hpp"
#include "audio/SpatialAudio/SpatialAudioState.hpp"
#include <optional>
#include <variant>

namespace WexAudio {

struct AudioRouterEvent {
    // The current route of one direction changed.
    struct RouteChanged {
        AudioRoute::Scope scope = AudioRoute::Scope::output;
        std::optional<AudioRoute> previousRoute;
        std::optional<AudioRoute> newRoute;
        friend bool operator==(const RouteChanged&, const RouteChanged&) = default;
    };
    // Volume or mute of the current route of one direction changed.
    struct ParametersChanged {
        AudioRoute::Scope scope = AudioRoute::Scope::output;
        AudioRoute route;
        AudioRouterIOParameters parameters;
        friend bool operator==(const ParametersChanged&, const ParametersChanged&) = default;
    };
    // The Spatial Audio state of the output route changed.
    struct SpatialAudioStateChanged {
        AudioRoute route;
        std::optional<SpatialAudioState> previousState;
        std::optional<SpatialAudioState> currentState;
        friend bool operator==(const SpatialAudioStateChanged&, const SpatialAudioStateChanged&) = default;
    };

    std::variant<RouteChanged, ParametersChanged, SpatialAudioStateChanged> value;

    friend bool operator==(const AudioRouterEvent&, const AudioRouterEvent&) = default;
};

} // namespace WexAudio
