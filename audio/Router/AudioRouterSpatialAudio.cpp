// Spatial Audio: reading and publishing the output's settings and state,
// the mode cycle, and writing settings to the output device.
#include "audio/CoreAudioHub.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/Router/AudioRouterSupport.hpp"
#include "audio/Routes/DeviceProperties.hpp"
#include "audio/SpatialAudio/SpatialAudioSettingsForContent.hpp"
#include "audio/SpatialAudio/SystemCodecDescriptionFetcher.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include <fmt/format.h>
#include <cstring>

namespace WexAudio {

using namespace routerdetail;
using WexFoundation::SpatialAudioMode;
using WexFoundation::SpatialAudioSettings;
namespace audio = platform::audio;

namespace {

constexpr audio::FourCharCode kMultichannelEnabled = audio::fourCharCode("spcs");
constexpr audio::FourCharCode kStereoEnabled = audio::fourCharCode("spss");
constexpr audio::FourCharCode kHeadTrackingState = audio::fourCharCode("htst");
constexpr audio::FourCharCode kMode = audio::fourCharCode("spcf");
constexpr audio::FourCharCode kCodec = audio::fourCharCode("spfi");
constexpr audio::FourCharCode kChannelCount = audio::fourCharCode("spnc");

// A direct read of `size` bytes, zeros where nothing came; throws the read's AudioObjectError.
WexBase::Data readRaw(const AudioDevice& device, audio::FourCharCode selector, std::size_t size) {
    const WexBase::Data read = device.system().get(device.id(), address(selector));
    WexBase::Data value(size, 0);
    // The copy is bounded by the shorter side: if 6 bytes are asked for and 4 arrive, the last 2
    // stay zero, and a longer answer is cut to 6.
    std::memcpy(value.data(), read.data(), std::min(size, read.size()));
    return value;
}

} // namespace

// The reads and writes of Spatial Audio properties in this file pick their device here, so they
// follow the same preference: the default output, then the system output.
std::shared_ptr<AudioDevice> AudioRouter::spatialAudioOutputDevice() const {
    if (auto device = ca_->defaultOutputDevice()) return device;
    return ca_->defaultSystemOutputDevice();
}

// Reads the device afresh and returns one of three results: nothing when the feature is
// unavailable or a basic read fails, settings alone when only the codec or channel count fails, or
// settings with a state. The result isn't published here; applySpatialAudioInfo does that.
std::pair<std::optional<SpatialAudioSettings>, std::optional<SpatialAudioState>> AudioRouter::fetchSpatialAudioInfo() {
    const auto device = spatialAudioOutputDevice();
    if (!device || !readDeviceFlag(*device, deviceproperty::kSpatialAudioAvailable)) return {};

    std::int32_t processIdentifier = 0;
    try {
        processIdentifier = device->nowPlayingProcessIdentifier();
    } catch (const WexBase::Error& error) {
        diskLogger_.errorLog("Error getting current Spatial Audio process identifier: " + error.errorDescription());
        return {};
    }
    const auto multichannel = device->readProperty(address(kMultichannelEnabled), std::uint32_t{0});
    // The stereo flag is read only if the multichannel read succeeded, so one check below covers a
    // failure of either.
    const auto stereo = multichannel ? device->readProperty(address(kStereoEnabled), std::uint32_t{0}) : std::nullopt;
    if (!multichannel || !stereo) {
        logger_.error(fmt::format("{} Failed to query Spatial Audio enabled selector", kSpatialAudioPrefix));
        return {};
    }
    const auto headTracking = device->readProperty(address(kHeadTrackingState), std::uint32_t{0});
    if (!headTracking) {
        logger_.error(fmt::format("{} Failed to query Spatial Audio head tracking state selector", kSpatialAudioPrefix));
        return {};
    }
    WexBase::Data mode;
    try {
        mode = readRaw(*device, kMode, 6);
    } catch (const audio::AudioObjectError& error) {
        logger_.error(
            fmt::format("{} Failed to query Spatial Audio mode selector: {}", kSpatialAudioPrefix, osStatus(error)));
        return {};
    }
    // Only the first of the six mode bytes is used, and zero filling makes it valid to index even
    // after a short read. A head tracking value other than 1 counts as not tracking.
    const auto settings = settingsFromDeviceValues(*multichannel != 0, *stereo != 0, mode[0], *headTracking == 1);

    WexBase::Data codec;
    try {
        codec = readRaw(*device, kCodec, 4);
    } catch (const audio::AudioObjectError& error) {
        logger_.error(
            fmt::format("{} Failed to query Spatial Audio codec selector: {}", kSpatialAudioPrefix, osStatus(error)));
        // The settings are already complete at this point, so they are still returned when the
        // codec can't be read.
        return {settings, std::nullopt};
    }
    const auto channels = device->readProperty(address(kChannelCount), std::uint32_t{0});
    if (!channels) {
        logger_.error(fmt::format("{} Failed to query Spatial Audio number of channels selector", kSpatialAudioPrefix));
        return {settings, std::nullopt};
    }
    audio::FourCharCode rawCodec = 0;
    // Copying the four bytes keeps their order in memory and avoids reading an integer through a
    // possibly misaligned pointer.
    std::memcpy(&rawCodec, codec.data(), sizeof rawCodec);
    return {settings, SpatialAudioState(rawCodec, *channels, settings, processIdentifier,
                                        codecNames_->name(WCCodecType{rawCodec}))};
}

// Publishes whichever parts are present, all within one block on main, and queues an event only if
// the state really changed and there is a current output route to name in it.
void AudioRouter::applySpatialAudioInfo(const std::optional<SpatialAudioSettings>& settings,
                                        const std::optional<SpatialAudioState>& state) {
    waitOnMain([&] {
        // The old state must be taken before publishing, or the comparison below would never see a
        // difference.
        const auto previous = spatialAudioState_.value();
        if (settings) publish(spatialAudioSettings_, *settings);
        // An absent state leaves the published one in place.
        if (state) publish(spatialAudioState_, state);
        const auto current = spatialAudioState_.value();
        if (auto route = currentOutputRoute_.value(); route && previous != current) {
            enqueue(Event{Event::SpatialAudioStateChanged{std::move(*route), previous, current}});
        }
        logger_.debug(fmt::format("{} Spatial Audio state: {}", kSpatialAudioPrefix,
                                  current ? current->description() : "<none>"));
    });
}

// Steps from off to fixed to head tracked and back to off, starting from the state just read from
// the device rather than the published one. It only computes the settings and writes nothing;
// without a state it gives nullopt.
std::optional<SpatialAudioSettings> AudioRouter::settingsForNextSpatialAudioModeInSwitchSequence() {
    const auto state = fetchSpatialAudioInfo().second;
    if (!state) return std::nullopt;
    // With no active mode there is no position in the cycle, so both stereo and multichannel start
    // at fixed.
    if (!state->activeMode) return SpatialAudioSettings{SpatialAudioMode::fixed, SpatialAudioMode::fixed};
    switch (*state->activeMode) {
    case SpatialAudioMode::off:
        return makeSpatialAudioSettings(SpatialAudioMode::fixed, state->isMultichannel);
    case SpatialAudioMode::fixed:
        return makeSpatialAudioSettings(SpatialAudioMode::headTracked, state->isMultichannel);
    case SpatialAudioMode::headTracked:
        return makeSpatialAudioSettings(SpatialAudioMode::off, state->isMultichannel);
    }
    return std::nullopt;
}

// Settings are written to the output device rather than to a named route, so a route whose ID
// isn't the current output's is refused with an exception before anything is written.
void AudioRouter::updateSpatialAudio(const AudioRoute& route, const SpatialAudioSettings& settings) {
    const auto current = waitOnMain([this] { return currentOutputRoute_.value(); }, WhenOnMain::runInline);
    if (!current || current->id != route.id) {
        throw LodoFoundation::TextError("Can't update Spatial Audio settings for route that's not the current output route");
    }
    applySpatialAudioSettings(settings);
}

std::int32_t AudioRouter::fetchSpatialAudioProcessIdentifier() const {
    const auto device = spatialAudioOutputDevice();
    if (!device) throw RouteError(RouteError::outputDeviceUnavailable);
    return device->nowPlayingProcessIdentifier();
}

// Writes each mode that is present, combined with the now playing process identifier, and
// publishes the settings only after the writes succeed. It throws if there is no output device or
// a write fails.
void AudioRouter::applySpatialAudioSettings(const SpatialAudioSettings& settings) {
    logger_.debug("applySpatialAudioSettings(_:) " + settings.description());
    const auto device = spatialAudioOutputDevice();
    if (!device) throw RouteError(RouteError::outputDeviceUnavailable);
    const auto processIdentifier = static_cast<std::uint32_t>(device->nowPlayingProcessIdentifier());
    bool written = true;
    if (settings.multichannel) {
        written = device->writeProperty(address(kMultichannelEnabled), deviceValue(*settings.multichannel, processIdentifier));
    }
    if (settings.stereo) {
        // The write stands left of && so that it runs even when the multichannel write failed; the
        // other way round, a first failure would skip it.
        written = device->writeProperty(address(kStereoEnabled), deviceValue(*settings.stereo, processIdentifier)) && written;
    }
    // Throwing here keeps the published settings unchanged, though one of the two properties may
    // already have been written.
    if (!written) throw RouteError(RouteError::internalError);
    waitOnMain([&] { publish(spatialAudioSettings_, settings); }, WhenOnMain::runInline);
}

// The multichannel mode wins whenever it is set, even to off: multichannel off with stereo fixed
// gives off. Stereo counts only when multichannel is absent, and a missing state gives off.
SpatialAudioMode AudioRouter::spatialAudioMode() const {
    const auto state = spatialAudioState_.value();
    if (!state) return SpatialAudioMode::off;
    return state->settings.multichannel.value_or(state->settings.stereo.value_or(SpatialAudioMode::off));
}

// Changes only the mode for the kind of content in the published state and keeps the other one.
// With multichannel content, stereo stays as it was. Without a published state the call does
// nothing.
void AudioRouter::setSpatialAudioMode(SpatialAudioMode mode) {
    const auto state = spatialAudioState_.value();
    if (!state) return;
    auto settings = state->settings;
    (state->isMultichannel ? settings.multichannel : settings.stereo) = mode;
    // The write runs later on the main queue, so the caller returns before it happens. The weak
    // pointer keeps the queued block from extending the router's life, and the settings are
    // captured by value because the local is gone by then.
    std::weak_ptr<AudioRouter> weak = weak_from_this();
    platform::dispatch::mainQueue().async([weak, settings] {
        auto router = weak.lock();
        if (!router) return;
        try {
            // No caller is left to receive an exception at this point, so a library error,
            // RouteError included, is logged instead.
            router->applySpatialAudioSettings(settings);
        } catch (const WexBase::Error& error) {
            router->logger_.error("Failed to apply Spatial Audio settings: " + error.errorDescription());
        }
    });
}

} // namespace WexAudio
