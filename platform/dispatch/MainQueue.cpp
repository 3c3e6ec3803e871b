#include "platform/dispatch/MainQueue.hpp"

namespace platform::dispatch {

DispatchQueue mainQueue() { return *mainQueueInstance().get(); }

WexBase::SharedInstance<DispatchQueue>& mainQueueInstance() {
    // Leaked on purpose: main-queue work may run during static destruction.
    static auto* const instance = new WexBase::SharedInstance<DispatchQueue>(
        [] { return std::make_shared<DispatchQueue>("main", QueueOptions{.qualityOfService = QualityOfService::userInteractive}); });
    return *instance;
}

void postToMain(std::function<void()> work) { mainQueue().async(std::move(work)); }

} // namespace platform::dispatch
