#pragma once

// An invitation to a beta chat; the form can hold one, but no request of
// this system returns one. Identified by the URL's text. All keys required.

#include "feedback-core/URL.hpp"

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace TellkitCore {

struct BetaSlackInfo {
    BetaSlackInfo(bool enabled, URL url, std::string title, std::string message)
        : enabled(enabled), url(std::move(url)), title(std::move(title)), message(std::move(message)) {}

    bool enabled;
    URL url;
    std::string title;
    std::string message;

    const std::string& id() const { return url.absoluteString; }

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static BetaSlackInfo decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const BetaSlackInfo&, const BetaSlackInfo&) = default;
};

} // namespace TellkitCore

template <>
struct std::hash<TellkitCore::BetaSlackInfo> {
    std::size_t operator()(const TellkitCore::BetaSlackInfo& info) const noexcept;
};
