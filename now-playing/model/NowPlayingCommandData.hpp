#pragma once

// The payload that carries a media command between the now-playing service
// and its clients. Its archive: "command" (integer), "isEnabled" (Boolean),
// "options" (a dictionary, only when present).
//
// Reading never fails on a missing key: no "command" reads as 0 (play), no
// "isEnabled" as disabled, no "options" as absent. The peers are checked by
// the XPC layer, so an archive without a command is taken as the play command
// rather than refused. Options hold texts, numbers, Booleans and nested
// dictionaries only: an archive whose options hold anything else (the types a
// secure decoder would refuse) reads as no payload.
//
// Payloads compare with isEqualTo() only; there is no value operator==.

#include "platform/xpc/XPCObject.hpp"
#include "WexBase/Value.hpp"

#include <cstdint>
#include <optional>

namespace WexNowPlaying {

struct NowPlayingCommand;

class NowPlayingCommandData {
public:
    NowPlayingCommandData(std::int64_t command, bool isEnabled, std::optional<WexBase::Value::Dictionary> options);
    // Field for field.
    explicit NowPlayingCommandData(const NowPlayingCommand& command);

    std::int64_t command;
    bool isEnabled;
    std::optional<WexBase::Value::Dictionary> options;

    // True when other is given and all three values are equal.
    bool isEqualTo(const NowPlayingCommandData* other) const;

    platform::xpc::XPCObject toXPC() const;
    // Nothing when the object is no archive or its options hold a refused type.
    static std::optional<NowPlayingCommandData> fromXPC(const platform::xpc::XPCObject& archive);
};

} // namespace WexNowPlaying
