#pragma once
// Follows whether the current output has Adaptive Volume on and whether an
// adjustment is under way (from a headset's map until 2.0 s after its last
// one), and republishes the output volume for the volume display with the
// changes Adaptive Volume makes left out.
//
// The published values belong to the main queue and change only there; the
// subscriptions' values pass through the serial queue "AdaptiveVolume"
// (or Options::serialQueue) on their way to it. The reset is a work item on
// the main queue's clock.
//
//   auto controller = AdaptiveVolumeController::make({.router = [router] { return router; }, .audioHAL = hal});
//   controller->activate();
//   auto token = controller->outputParamsForHUD().sink(show);
#include "audio/AdaptiveVolume/AdaptiveVolumeMap.hpp"
#include "audio/Router/AudioRouterIOParameters.hpp"
#include "audio/Routes/AudioRoute.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexBase/Cancellable.hpp"
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace WexAudio {

class AudioRouter;
class BTAudioHALClient;
class ZorPodsAdaptiveVolumeClient;

class AdaptiveVolumeController : public std::enable_shared_from_this<AdaptiveVolumeController> {
public:
    using IOParameters = AudioRouterIOParameters;

    struct Options {
        // The router to follow, asked for at activate(); required.
        std::function<std::shared_ptr<AudioRouter>()> router{};
        std::shared_ptr<BTAudioHALClient> audioHAL{};  // of the map client; required
        // The serial queue the values pass through on their way to the main
        // queue; one of the controller's own unless given.
        std::optional<platform::dispatch::DispatchQueue> serialQueue{};
    };

    static constexpr std::chrono::milliseconds debounceInterval{2000};

    // Throws std::invalid_argument without the router or the plug-in client.
    static std::shared_ptr<AdaptiveVolumeController> make(Options options);

    // Wires the subscriptions; the router calls it once.
    void activate();

    const WexFoundation::Published<IOParameters>& outputParamsForHUD() const { return outputParamsForHUD_; }
    const WexFoundation::Published<IOParameters>& currentOutputParams() const { return currentOutputParams_; }
    const WexFoundation::Published<std::optional<AudioRoute>>& outputRoute() const { return outputRoute_; }
    const WexFoundation::Published<std::optional<AdaptiveVolumeMap>>& adaptiveVolumeMap() const { return adaptiveVolumeMap_; }
    const WexFoundation::Published<bool>& isAdaptiveVolumeEnabled() const { return isAdaptiveVolumeEnabled_; }
    const WexFoundation::Published<bool>& isAdaptiveVolumeAdjustmentInProgress() const { return inProgress_; }

    // The component's disk logger, shared with the map client.
    static const WexFoundation::DiskLog& diskLog();

private:
    explicit AdaptiveVolumeController(Options options);

    void mapStep(const std::optional<AdaptiveVolumeMap>& map);
    void routeStep(const std::optional<AudioRoute>& route);
    void displayStep(const IOParameters& parameters);
    void setInProgress(bool inProgress);
    void keep(WexBase::Cancellable token);

    const Options options_;
    const platform::dispatch::DispatchQueue serialQueue_;
    std::shared_ptr<ZorPodsAdaptiveVolumeClient> client_;

    WexFoundation::Published<IOParameters> outputParamsForHUD_;
    WexFoundation::Published<IOParameters> currentOutputParams_;
    WexFoundation::Published<std::optional<AudioRoute>> outputRoute_;
    WexFoundation::Published<std::optional<AdaptiveVolumeMap>> adaptiveVolumeMap_;
    WexFoundation::Published<bool> isAdaptiveVolumeEnabled_{false};
    WexFoundation::Published<bool> inProgress_{false};

    // On the main queue only.
    std::optional<platform::dispatch::WorkItem> resetInProgressWorkItem_;
    std::vector<WexBase::Cancellable> cancellables_;
};

} // namespace WexAudio
