#pragma once

// Stand-ins the settings application's tests share: a URL opener that
// records, and draining the main queue (the Qt loop of the UI test kit).

#include "Wexlo/App/UrlOpener.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <string>
#include <vector>

namespace AppTesting {

class RecordingUrlOpener final : public Wexlo::UrlOpener {
public:
    bool open(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// Runs what the main queue holds now, and what that posted.
inline void drainMain() {
    for (int turn = 0; turn < 3; ++turn) platform::dispatch::mainQueue().sync([] {});
}

} // namespace AppTesting
