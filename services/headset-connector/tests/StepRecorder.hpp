#pragma once

// The client side of the service's protocol in tests: notes each step reported.

#include "audio/HeadsetConnector/HeadsetConnectorProtocols.hpp"

#include <cstdint>
#include <mutex>
#include <vector>

namespace HeadsetConnector::testing {

class StepRecorder final : public WexAudio::HeadsetConnectorClientProtocol {
public:
    void headsetConnectorServiceDidEnterStep(std::int64_t step) override {
        std::lock_guard guard(lock_);
        steps_.push_back(step);
    }
    std::vector<std::int64_t> steps() {
        std::lock_guard guard(lock_);
        return steps_;
    }

private:
    std::mutex lock_;
    std::vector<std::int64_t> steps_;
};

} // namespace HeadsetConnector::testing
