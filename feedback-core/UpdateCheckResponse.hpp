#pragma once

// The feedback service's answer to an update check ("updateCheck"). Keys
// "beta", "latestBuild" and "updateAvailable" are required; "message" is
// optional and left out while absent.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace TellkitCore {

struct UpdateCheckResponse {
    bool beta = false;
    std::int64_t latestBuild = 0;
    // The service's verdict, taken as it is.
    bool updateAvailable = false;
    std::optional<std::string> message{};

    // What the client answers when the service gave nothing usable: no beta,
    // build 0, no update, no message.
    static UpdateCheckResponse noUpdate() { return {}; }

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static UpdateCheckResponse decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const UpdateCheckResponse&, const UpdateCheckResponse&) = default;
};

} // namespace TellkitCore

template <>
struct std::hash<TellkitCore::UpdateCheckResponse> {
    std::size_t operator()(const TellkitCore::UpdateCheckResponse& response) const noexcept;
};
