#include "platform/http/URLError.hpp"

namespace platform::http {

namespace {

std::string describe(URLError::Code code, const std::string& url, std::string_view detail) {
    std::string text(URLError::codeDescription(code));
    if (!detail.empty()) text += " (" + std::string(detail) + ")";
    if (!url.empty()) text += " URL: " + url;
    return text;
}

} // namespace

URLError::URLError(Code code, std::string failingURL, std::string_view detail)
    : WexBase::DomainError(std::string(domain), code, describe(code, failingURL, detail)),
      failingURL_(std::move(failingURL)) {}

std::string_view URLError::codeDescription(Code code) {
    switch (code) {
    case cancelled: return "The request was cancelled.";
    case badURL: return "The address is not a valid URL.";
    case timedOut: return "The request timed out.";
    case unsupportedURL: return "The address is not one this session may request.";
    case cannotFindHost: return "The server's host name could not be resolved.";
    case cannotConnectToHost: return "Could not connect to the server.";
    case networkConnectionLost: return "The network connection was lost.";
    case httpTooManyRedirects: return "The request was redirected too many times.";
    case dataLengthExceedsMaximum: return "The response is larger than this session accepts.";
    case secureConnectionFailed: return "A secure connection to the server could not be made.";
    case serverCertificateUntrusted: return "The server's certificate is not valid.";
    case cannotCreateFile: return "The download file could not be created.";
    case cannotWriteToFile: return "The download file could not be written.";
    case unknown: break;
    }
    return "The request failed.";
}

} // namespace platform::http
