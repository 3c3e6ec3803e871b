#pragma once

// Opens a link with the desktop's default handler: help pages and feedback
// links in the browser, files in their application.
//
// GUARANTEES
// - Only https: URLs with a host and file: URLs with an absolute path are
//   opened; every other scheme (http:, javascript:, smb:, a desktop entry
//   ...) and any URL with blanks or control characters is refused and
//   nothing starts.
// - The handler is found and started through GIO on a worker queue, with the
//   URL as one argument and no shell; openURL returns at once. A launch that
//   fails is logged.
//
//   if (!platform::workspace::openURL("https://example.org/help")) showError();

#include <string_view>

namespace platform::workspace {

// Whether openURL would accept the URL.
bool isOpenableURL(std::string_view url);

// Starts opening the URL; false when it is refused.
bool openURL(std::string_view url);

} // namespace platform::workspace
