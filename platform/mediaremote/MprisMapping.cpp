/*
 * Translates in both directions between an MPRIS player's properties and media-remote values.
 * Outward, a snapshot of the player becomes a playback state, a command list and a now-playing
 * dictionary; inward, a command number with options becomes a method call, a seek or a property
 * change for the caller to send. supportedCommands() is the gate for the inward path:
 * mprisCommand() refuses what it doesn't list, and later steps rely on the conditions it checked.
 * Positions rest on an anchor in the snapshot, which extrapolatedPosition() reads and only
 * reanchorIfOff() changes here. No state is kept between calls, so the caller owns the snapshot
 * and passes in the current time.
 */
#include "platform/mediaremote/MprisMapping.hpp"

#include "platform/mediaremote/MediaRemoteNames.hpp"

#include "platform/crypto/Crypto.hpp"

#include <algorithm>
#include <cmath>

namespace platform::mediaremote {

namespace {

// Microseconds in a second. Being a double, it keeps fractions when a length is divided by it.
constexpr double kMicroseconds = 1e6;
// How far a skip goes when the command names no interval.
constexpr double kDefaultSkipSeconds = 15;

// A property the player never gave reads as false. find() is used because operator[] doesn't work
// on a const map and would insert missing names.
bool can(const MprisPlayerState& state, const std::string& name) {
    const auto found = state.can.find(name);
    return found != state.can.end() && found->second;
}

// Equal bounds mean a fixed rate, so the comparison is strict. Command 19 relies on this test: it
// dereferences both bounds and passes them to std::clamp, which needs them in order.
bool rateAdjustable(const MprisPlayerState& state) {
    return state.minimumRate && state.maximumRate && *state.minimumRate < *state.maximumRate;
}

// Two lower-case digits per byte with leading zeros kept, so 0x0a gives "0a" and a 32-byte digest
// gives 64 characters.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

std::vector<std::uint8_t> sha256Of(const std::string& text) {
    return platform::crypto::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The separator goes in only once there is text, so {"A", "B"} gives "A, B", and an empty first
// part leaves no leading separator.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

} // namespace

std::uint32_t playbackStateFromStatus(const std::string& status) {
    if (status == "Playing") return kMRPlaybackStatePlaying;
    if (status == "Paused") return kMRPlaybackStatePaused;
    if (status == "Stopped") return kMRPlaybackStateStopped;
    return 0;
}

std::string boundedText(std::string text) {
    // Besides skipping short text, this guarantees that text[end] below is a real byte, the first
    // one to be dropped.
    if (text.size() <= kMaximumTextBytes) return text;
    std::size_t end = kMaximumTextBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // With a three-byte character at bytes 4095 to 4097, text[4096] is a continuation byte, so end
    // steps back to 4095 and the whole character goes.
    text.resize(end);
    return text;
}

std::vector<MRCommandInfo> supportedCommands(const MprisPlayerState& state) {
    std::vector<MRCommandInfo> commands;
    if (!can(state, "CanControl")) return commands;
    // Refused commands are left out rather than listed as disabled, so being in the list is all
    // that mprisCommand() has to check.
    auto add = [&](std::uint32_t command, bool allowed) {
        if (allowed) commands.push_back({.command = command, .enabled = true});
    };
    add(0, can(state, "CanPlay"));
    add(1, can(state, "CanPause"));
    add(2, can(state, "CanPause"));
    // MPRIS has no property of its own for stopping, so CanControl, checked above, is enough.
    add(3, true);
    add(4, can(state, "CanGoNext"));
    add(5, can(state, "CanGoPrevious"));
    add(17, can(state, "CanSeek"));
    add(18, can(state, "CanSeek"));
    add(19, rateAdjustable(state));
    add(24, can(state, "CanSeek"));
    // LoopStatus and Shuffle are optional in MPRIS; a player that gave no value is taken not to
    // support setting it.
    add(25, state.loopStatus.has_value());
    add(26, state.shuffle.has_value());
    return commands;
}

// With the anchor at 10 s taken at time 100 and a rate of 1.5, the position at time 104 is 10 +
// 1.5 * 4 = 16 s. A player that isn't playing stays at its anchor.
std::int64_t extrapolatedPosition(const MprisPlayerState& state, double now) {
    if (state.playbackStatus != "Playing") return state.anchorMicroseconds;
    const double rate = state.rate.value_or(1.0);
    const double moved = rate * (now - state.anchorTime) * kMicroseconds;
    // llround() has no usable result for infinity or NaN, so the anchor stands in.
    if (!std::isfinite(moved)) return state.anchorMicroseconds;
    return state.anchorMicroseconds + static_cast<std::int64_t>(std::llround(moved));
}

bool reanchorIfOff(MprisPlayerState& state, std::int64_t position, double now) {
    const auto expected = extrapolatedPosition(state, now);
    // If 16.0 s is expected, a report of 16.8 s leaves the anchor alone and 17.2 s moves it.
    // Exactly one second off still counts as agreement.
    if (std::llabs(position - expected) <= static_cast<long long>(kMicroseconds)) return false;
    state.anchorMicroseconds = position;
    state.anchorTime = now;
    return true;
}

std::variant<MprisCommand, CommandStatus> mprisCommand(std::uint32_t command,
                                                        const std::optional<WexBase::Value::Dictionary>& options,
                                                        const MprisPlayerState& state, double now) {
    // Must come before the switch, whose cases use the rate bounds without checking them again.
    const auto supported = supportedCommands(state);
    if (std::none_of(supported.begin(), supported.end(),
                     [&](const MRCommandInfo& info) { return info.command == command; }))
        return CommandStatus::unsupportedCommand;
    switch (command) {
    case 0: return MprisMethodCall{"Play"};
    case 1: return MprisMethodCall{"Pause"};
    case 2: return MprisMethodCall{"PlayPause"};
    case 3: return MprisMethodCall{"Stop"};
    case 4: return MprisMethodCall{"Next"};
    case 5: return MprisMethodCall{"Previous"};
    case 17:
    case 18: {
        const auto interval = optionNumber(options, kMRMediaRemoteOptionSkipInterval).value_or(kDefaultSkipSeconds);
        // The direction comes from the command number, so the interval has to be a plain distance:
        // 10 gives +10,000,000 for command 17 and -10,000,000 for 18.
        if (interval < 0) return CommandStatus::invalidOptions;
        const auto offset = static_cast<std::int64_t>(std::llround(interval * kMicroseconds));
        return MprisSeek{command == 17 ? offset : -offset};
    }
    case 19: {
        const auto rate = optionNumber(options, kMRMediaRemoteOptionPlaybackRate);
        if (!rate) return CommandStatus::invalidOptions;
        return MprisSetProperty{"Rate", std::clamp(*rate, *state.minimumRate, *state.maximumRate)};
    }
    case 24: {
        const auto seconds = optionNumber(options, kMRMediaRemoteOptionPlaybackPosition);
        if (!seconds) return CommandStatus::invalidOptions;
        // Without a known length, the bound is a value just below the largest 64-bit integer
        // (about 9.22e18), so the cast below stays in range.
        const double bound = state.track.lengthMicroseconds ? static_cast<double>(*state.track.lengthMicroseconds)
                                                            : 9.0e18;
        const auto target = static_cast<std::int64_t>(std::clamp(*seconds * kMicroseconds, 0.0, bound));
        // SetPosition takes the track id as a D-Bus object path. Otherwise the jump is sent as a
        // relative seek: from 45 s to a target of 60 s, the offset is +15 s.
        if (state.track.trackId && state.track.trackIdIsObjectPath)
            return MprisSetPosition{*state.track.trackId, target};
        return MprisSeek{target - extrapolatedPosition(state, now)};
    }
    case 25: {
        const auto mode = optionNumber(options, kMRMediaRemoteOptionRepeatMode);
        // A missing option compares unequal to each number and so ends at invalidOptions.
        if (mode == 1.0) return MprisSetProperty{"LoopStatus", std::string("None")};
        if (mode == 2.0) return MprisSetProperty{"LoopStatus", std::string("Track")};
        if (mode == 3.0) return MprisSetProperty{"LoopStatus", std::string("Playlist")};
        return CommandStatus::invalidOptions;
    }
    case 26: {
        const auto mode = optionNumber(options, kMRMediaRemoteOptionShuffleMode);
        if (mode == 1.0) return MprisSetProperty{"Shuffle", false};
        if (mode == 2.0 || mode == 3.0) return MprisSetProperty{"Shuffle", true};
        return CommandStatus::invalidOptions;
    }
    // Each command supportedCommands() can list has a case above; this catches a number added
    // there but not here.
    default: return CommandStatus::unsupportedCommand;
    }
}

std::string itemIdentifier(const MprisTrack& track, const std::string& player) {
    // A track id is used as it stands, without the player's name mixed in; only the hashed forms
    // below include the player.
    if (track.trackId) return *track.trackId;
    const auto source = track.url ? *track.url
                                  : track.title.value_or("") + "|" + joined(track.artists, ", ") + "|" +
                                        track.album.value_or("");
    return hex(sha256Of(player + "\n" + source));
}

std::int64_t uniqueIdentifierOf(const std::string& itemIdentifier) {
    const auto digest = sha256Of(itemIdentifier);
    std::uint64_t value = 0;
    // Packs the first eight digest bytes, most significant first: bytes 01 02 ... give 0x0102...
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | digest[i];
    // Clears the top bit so that the signed result can't be negative.
    return static_cast<std::int64_t>(value & 0x7FFF'FFFF'FFFF'FFFFull);
}

MprisItemIdentity itemIdentity(const MprisTrack& track, const std::string& player) {
    auto identifier = itemIdentifier(track, player);
    // Has to be worked out before the next line moves the identifier away.
    const auto number = uniqueIdentifierOf(identifier);
    return {.identifier = std::move(identifier), .uniqueIdentifier = number};
}

WexBase::Value::Dictionary nowPlayingInfo(const MprisPlayerState& state, const std::string& player) {
    // Hashes the identity anew on each call; a caller that keeps the identity can use the other
    // overload and skip that work.
    return nowPlayingInfo(state, itemIdentity(state.track, player));
}

WexBase::Value::Dictionary nowPlayingInfo(const MprisPlayerState& state, const MprisItemIdentity& identity) {
    WexBase::Value::Dictionary info;
    info.set(std::string(kMRMediaRemoteNowPlayingInfoContentItemIdentifier), identity.identifier);
    info.set(std::string(kMRMediaRemoteNowPlayingInfoUniqueIdentifier), identity.uniqueIdentifier);
    if (state.track.title) info.set(std::string(kMRMediaRemoteNowPlayingInfoTitle), *state.track.title);
    if (state.track.album) info.set(std::string(kMRMediaRemoteNowPlayingInfoAlbum), *state.track.album);
    // The length limit is applied after joining, since many short names can exceed it together.
    if (!state.track.artists.empty())
        info.set(std::string(kMRMediaRemoteNowPlayingInfoArtist), boundedText(joined(state.track.artists, ", ")));
    if (state.track.lengthMicroseconds)
        info.set(std::string(kMRMediaRemoteNowPlayingInfoDuration),
                 static_cast<double>(*state.track.lengthMicroseconds) / kMicroseconds);
    info.set(std::string(kMRMediaRemoteNowPlayingInfoElapsedTime),
             static_cast<double>(std::max<std::int64_t>(state.anchorMicroseconds, 0)) / kMicroseconds);
    if (state.playbackStatus == "Playing" && state.rate)
        info.set(std::string(kMRMediaRemoteNowPlayingInfoPlaybackRate), *state.rate);
    if (state.loopStatus) {
        const auto& loop = *state.loopStatus;
        const std::int64_t mode = loop == "Track" ? 2 : loop == "Playlist" ? 3 : 1;
        info.set(std::string(kMRMediaRemoteNowPlayingInfoRepeatMode), mode);
    }
    if (state.shuffle)
        info.set(std::string(kMRMediaRemoteNowPlayingInfoShuffleMode), std::int64_t{*state.shuffle ? 3 : 1});
    return info;
}

} // namespace platform::mediaremote
