#pragma once

// One request (a GET unless told otherwise) and the response that answers it.

#include "platform/http/HeaderFields.hpp"
#include "platform/http/RequestBody.hpp"

#include <string>
#include <string_view>

namespace platform::http {

struct Request {
    std::string url{};
    HeaderFields headers{};
    // Seconds the transfer may go without receiving anything (connecting
    // included) before it fails with URLError::timedOut.
    double timeoutInterval = 60;
    // Seconds the whole transfer may take, redirects included, however
    // steadily bytes arrive, before it fails with URLError::timedOut; 0 takes
    // the session's defaultDeadline.
    double deadline = 0;
    // "GET", or "POST" with httpBody as the body. Only a GET follows
    // redirects, and only while followsRedirects is set; any other request
    // answers with the redirect itself.
    std::string httpMethod = "GET";
    RequestBody httpBody{};
    // Clients whose header fields must reach no other server clear it.
    bool followsRedirects = true;

    friend bool operator==(const Request&, const Request&) = default;
};

struct Response {
    // The address that answered, after redirects.
    std::string url{};
    long statusCode = 0;
    HeaderFields headers{};

    friend bool operator==(const Response&, const Response&) = default;
};

// Total limits for the usual kinds of request: small documents (asset
// descriptors, feeds, signature files, analytics signals) and large assets.
inline constexpr double kSmallDocumentDeadline = 60;
inline constexpr double kLargeAssetDeadline = 30 * 60;

// Whether a session may request `url`: https to any host, http only to this
// computer (localhost, 127.0.0.0/8, ::1), which local servers and tests use.
// Addresses that do not parse, and other schemes, are refused.
bool isPermittedURL(const std::string& url);

} // namespace platform::http
