#pragma once

// Where the settings application's web pages go: the desktop's browser in
// the application, a recording opener in tests.
//
// GUARANTEES
// - DesktopUrlOpener opens only what platform::workspace::isOpenableURL
//   accepts (https with a host, file with an absolute path); anything else
//   is refused, logged, and nothing starts.
//
//   auto opener = std::make_shared<DesktopUrlOpener>();
//   opener->open("https://example.invalid/help");

#include <string>

namespace Wexlo {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing was opened.
    virtual bool open(const std::string& url) = 0;
};

// Over QDesktopServices.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override;
};

} // namespace Wexlo
