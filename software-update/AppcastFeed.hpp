#pragma once

// The update feed of tarball builds: one JSON document of our own (see
// docs/software-update.md), read strictly, as outside input.
//
//   {"items": [{"buildNumber": 1300, "displayVersion": "2.8.0",
//               "releaseNotesURL": "https://<release-notes host>/Orvane/Release#2.8.0",
//               "fullReleaseNotesURL": "https://<release-notes host>/Orvane/Release",
//               "file": {"url": "https://<update host>/Wexlo-2.8.0.tar.gz", "length": 48211973,
//                        "signature": "<Base64 of the 64-byte Ed25519 signature of the whole file>"}}]}
//
// RULES
// - The text must be one JSON value (no comments, nothing after it) holding
//   an object with an "items" array; anything else is a FeedError.
// - Unknown fields are ignored. An item whose required field is missing or
//   of the wrong kind is dropped, the others stay: buildNumber (a positive
//   integer), displayVersion (text), file.url (an address platform::http
//   may request), file.length (a positive integer). file.signature is read
//   when it is Base64 of 64 bytes and left empty otherwise, so that the
//   download step can say the file is unsigned.
// - A release-notes link that is no https URL counts as absent.

#include "software-update/AppcastItem.hpp"

#include "WexBase/Error.hpp"

#include <cstdint>
#include <string_view>

namespace WexSoftwareUpdate {

class FeedError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

struct AppcastFeed {
    // Largest feed read, in bytes; the feed's session caps bodies at this.
    static constexpr std::uint64_t maximumSize = 1024 * 1024;

    // Throws FeedError for text that is not a feed.
    static Appcast parse(std::string_view text);
};

} // namespace WexSoftwareUpdate
