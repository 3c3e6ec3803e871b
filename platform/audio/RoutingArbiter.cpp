/*
 * Completes each arbitration inside beginArbitration(), on the caller's thread and before it
 * returns, reporting no device change and no error.
 */
#include "platform/audio/RoutingArbiter.hpp"

namespace platform::audio {

namespace {

class SystemRoutingArbiter final : public RoutingArbiter {
public:
    void beginArbitration(Category, Completion completion) override { completion(false, std::nullopt); }
    void leaveArbitration() override {}
};

} // namespace

std::shared_ptr<RoutingArbiter> RoutingArbiter::makeSystem() { return std::make_shared<SystemRoutingArbiter>(); }

} // namespace platform::audio
