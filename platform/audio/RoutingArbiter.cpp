#include "platform/audio/RoutingArbiter.hpp"

namespace platform::audio {

namespace {

class SystemRoutingArbiter final : public RoutingArbiter {
public:
    void beginArbitration(Category, Completion completion) override { completion(false, std::nullopt); }
    void leaveArbitration() override {}
};

} // namespace

std::shared_ptr<RoutingArbiter> RoutingArbiter::shared() { return sharedInstance().get(); }

WexBase::SharedInstance<RoutingArbiter>& RoutingArbiter::sharedInstance() {
    static auto* instance =
        new WexBase::SharedInstance<RoutingArbiter>([] { return std::make_shared<SystemRoutingArbiter>(); });
    return *instance;
}

} // namespace platform::audio
