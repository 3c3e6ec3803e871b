#pragma once

// Where the settings application's web pages go: the desktop's default
// handler in the application, a recording opener in tests.
//
// GUARANTEES
// - DesktopUrlOpener opens only what platform::workspace::isOpenableURL
//   accepts (https with a host, file with an absolute path); anything else
//   is refused, logged, and nothing starts.
// - A link no application opened (no browser, no viewer) reaches `failed`
//   with the desktop's reason, on the worker: it is never silent.
//
//   auto opener = std::make_shared<DesktopUrlOpener>(worker, presentLinkOpenFailures(alerts));
//   opener->open("https://example.invalid/help");

#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <string>

namespace Wexlo {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing was opened.
    virtual bool open(const std::string& url) = 0;
};

// Over the desktop's default handlers (GIO), started on `worker`.
class DesktopUrlOpener final : public UrlOpener {
public:
    using Failed = std::function<void(const std::string& url, const std::string& failure)>;
    explicit DesktopUrlOpener(platform::dispatch::DispatchQueue worker, Failed failed = {});
    bool open(const std::string& url) override;

private:
    platform::dispatch::DispatchQueue worker_;
    Failed failed_;
};

} // namespace Wexlo
