/*
 * Builds media commands, reads and changes their options, and converts them to and from the keyed
 * form. The factories defined here that take a single number go through withOption, which puts
 * that value in a fresh dictionary under its media-remote key. Options stay untyped values
 * throughout, so a reader such as skipInterval must cope with a missing key or another type.
 * Encoding writes the options as bytes of their own, which decode parses in a second step with its
 * own error handling.
 */
#include "now-playing/model/NowPlayingCommand.hpp"

#include "now-playing/model/NowPlayingCommandData.hpp"
#include "now-playing/model/ValueHash.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValuePropertyList.hpp"

namespace WexNowPlaying {

namespace {

// The result is enabled and has exactly one option.
NowPlayingCommand withOption(MRMediaRemoteCommand id, std::string_view key, WexBase::Value value) {
    NowPlayingCommand::Options options;
    options.set(std::string(key), std::move(value));
    return {id, true, std::move(options)};
}

} // namespace

NowPlayingCommand NowPlayingCommand::make(const NowPlayingCommandData& data) {
    return {{data.command}, data.isEnabled, data.options};
}

NowPlayingCommand NowPlayingCommand::skipForward(double seconds) {
    return withOption(MRCommand::skipForward, NowPlayingCommandOptionSkipInterval, seconds);
}

NowPlayingCommand NowPlayingCommand::skipBackward(double seconds) {
    return withOption(MRCommand::skipBackward, NowPlayingCommandOptionSkipInterval, seconds);
}

NowPlayingCommand NowPlayingCommand::changePlaybackRate(float rate) {
    // Widening is exact but keeps the float's rounding: 1.1f is stored as about 1.10000002, which
    // does not equal the double 1.1.
    return withOption(MRCommand::changePlaybackRate, NowPlayingCommandOptionPlaybackRate, static_cast<double>(rate));
}

NowPlayingCommand NowPlayingCommand::seek(double position) {
    return withOption(MRCommand::seekToPlaybackPosition, NowPlayingCommandOptionPlaybackPosition, position);
}

NowPlayingCommand NowPlayingCommand::changeRepeatMode(MRRepeatMode mode) {
    return withOption(MRCommand::changeRepeatMode, NowPlayingCommandOptionRepeatMode, mode);
}

NowPlayingCommand NowPlayingCommand::changeShuffleMode(MRShuffleMode mode) {
    return withOption(MRCommand::changeShuffleMode, NowPlayingCommandOptionShuffleMode, mode);
}

// No options, no such key and a value that is no number all give 0, which a caller cannot tell
// from a stored 0.
double NowPlayingCommand::skipInterval() const {
    if (!options) return 0;
    const auto* value = options->find(NowPlayingCommandOptionSkipInterval);
    if (!value) return 0;
    if (const auto number = value->numberValue()) return *number;
    return 0;
}

// Changes this one key and does not look at the command number, so it works on any command.
void NowPlayingCommand::setSkipInterval(double seconds) {
    if (!options) options.emplace();
    options->set(std::string(NowPlayingCommandOptionSkipInterval), seconds);
}

NowPlayingCommand NowPlayingCommand::disabled(bool isDisabled) const {
    NowPlayingCommand copy = *this;
    copy.isEnabled = !isDisabled;
    return copy;
}

std::string NowPlayingCommand::description() const {
    return id.description() + (isEnabled ? " (enabled)" : " (disabled)");
}

// Coded by hand: the options travel as property-list bytes, and an unreadable
// flag reads as disabled rather than failing the record.
void NowPlayingCommand::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("isEnabled", isEnabled);
    if (options) {
        // A value a property list cannot hold fails the encoding (ValueFormatError).
        encoder.encode("options", WexBase::ValuePropertyList::write(WexBase::Value(*options),
                                                                    WexBase::PropertyListFormat::binary));
    }
}

NowPlayingCommand NowPlayingCommand::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    // Starts out disabled and without options. The id is read outside the try block, so a failure
    // there fails the whole read, unlike one in the flag.
    NowPlayingCommand command{decoder.decode<MRMediaRemoteCommand>("id"), false, std::nullopt};
    try {
        command.isEnabled = decoder.decodeIfPresent<bool>("isEnabled").value_or(false);
    } catch (const WexFoundation::Coding::DecodingError&) {
        command.isEnabled = false; // an unreadable flag reads as disabled, not as an error
    }
    if (const auto bytes = decoder.decodeIfPresent<WexBase::Data>("options")) {
        WexBase::Value parsed;
        try {
            parsed = WexBase::ValuePropertyList::read(*bytes);
        } catch (const WexBase::ValueFormatError& error) {
            // Turns the parser's error into a decoding error that names the key, so callers meet
            // the same kind of failure as for other bad fields.
            decoder.throwDataCorrupted("options", error.what());
        }
        if (const auto* dictionary = parsed.dictionaryValue()) command.options = *dictionary;
    }
    return command;
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::NowPlayingCommand>::operator()(
    const WexNowPlaying::NowPlayingCommand& command) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(command.id.rawValue, command.isEnabled);
    // The optional keeps absent options apart from an empty dictionary, as equality does.
    hasher.combine(command.options ? std::optional<std::size_t>(WexNowPlaying::hashValue(*command.options))
                                   : std::optional<std::size_t>());
    return hasher.finalize();
}
