#include "WexFoundation/Concurrency/QueuePresets.hpp"

namespace WexFoundation {

namespace {

using platform::dispatch::DispatchQueue;
using platform::dispatch::QualityOfService;
using platform::dispatch::QueueOptions;

// Concurrent presets run blocking work (downloads, file reads), so they allow
// more items at once than there are cores.
constexpr std::size_t kConcurrentWidth = 16;

template <class Make>
std::shared_ptr<QueuePresets::Set> makeSet(Make make) {
    return std::make_shared<QueuePresets::Set>(QueuePresets::Set{
        .utilityConcurrent = make("WexCore/Utility/Concurrent",
                                  QueueOptions{.qualityOfService = QualityOfService::utility, .width = kConcurrentWidth}),
        .userInitiatedConcurrent = make("WexCore/UserInitiated/Concurrent",
                                        QueueOptions{.qualityOfService = QualityOfService::userInitiated,
                                                     .width = kConcurrentWidth}),
        .utilitySerial = make("WexCore/Utility/Serial", QueueOptions{.qualityOfService = QualityOfService::utility}),
        .deviceEvents = make("DeviceEvents", QueueOptions{}),
    });
}

std::shared_ptr<QueuePresets::Set> presets() { return QueuePresets::instance().get(); }

} // namespace

WexBase::SharedInstance<QueuePresets::Set>& QueuePresets::instance() {
    // Leaked on purpose, as the main queue's: work may still be submitted
    // during static destruction. A runtime installs its own set.
    static auto* const shared = new WexBase::SharedInstance<Set>([] {
        return makeSet([](const char* label, QueueOptions options) { return DispatchQueue(label, std::move(options)); });
    });
    return *shared;
}

std::shared_ptr<QueuePresets::Set> QueuePresets::makeOwnedBy(platform::dispatch::ProcessThreads& threads) {
    return makeSet([&threads](const char* label, QueueOptions options) { return threads.makeQueue(label, std::move(options)); });
}

DispatchQueue QueuePresets::utilityConcurrent() { return presets()->utilityConcurrent; }

DispatchQueue QueuePresets::userInitiatedConcurrent() { return presets()->userInitiatedConcurrent; }

DispatchQueue QueuePresets::utilitySerial() { return presets()->utilitySerial; }

DispatchQueue QueuePresets::deviceEvents() { return presets()->deviceEvents; }

} // namespace WexFoundation
