#pragma once

// The error of a failed transfer: a domain error of "NSURLErrorDomain" with
// the code that says what went wrong (the codes callers test for, such as
// cancelled -999 and timed out -1001), and the address that failed.

#include "WexBase/Error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::http {

class URLError : public WexBase::DomainError {
public:
    static constexpr std::string_view domain = "NSURLErrorDomain";

    enum Code : std::int64_t {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
        cannotCreateFile = -3000,
        cannotWriteToFile = -3003,
    };

    // `detail` (the library's own words, may be empty) follows the code's text.
    URLError(Code code, std::string failingURL, std::string_view detail = {});

    const std::string& failingURL() const { return failingURL_; }

    // The text that a code's errors open with ("The request timed out.").
    static std::string_view codeDescription(Code code);

private:
    std::string failingURL_;
};

} // namespace platform::http
