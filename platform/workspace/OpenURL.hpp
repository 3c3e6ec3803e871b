#pragma once

// Opens a link with the desktop's default handler: help pages and feedback
// links in the browser, files in their application.
//
// GUARANTEES
// - Only https: URLs with a host and file: URLs with an absolute path are
//   opened; every other scheme (http:, javascript:, smb:, a desktop entry
//   ...) and any URL with blanks or control characters is refused and
//   nothing starts.
// - The handler is found and started through GIO on the caller's worker
//   queue, with the URL as one argument and no shell; openURL returns at
//   once. A launch that fails (no handler, none that starts) is logged and
//   handed to `failed` on the worker with GIO's reason; one submitted after
//   the queue has stopped is dropped.
//
//   if (!platform::workspace::openURL("https://example.org/help", worker)) showError();

#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace platform::workspace {

// Whether openURL would accept the URL.
bool isOpenableURL(std::string_view url);

// Whether url is an https address whose host lies in the reserved .invalid
// domain: the build's stand-in until a distributor sets its addresses, which
// leads nowhere.
bool isPlaceholderAddress(std::string_view url);

// Starts opening the URL on `worker`; false when it is refused.
bool openURL(std::string_view url, const platform::dispatch::DispatchQueue& worker,
             std::function<void(const std::string& failure)> failed = {});

} // namespace platform::workspace
