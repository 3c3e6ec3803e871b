#include "WexFoundation/Concurrency/QueuePresets.hpp"

namespace WexFoundation {

namespace {

using platform::dispatch::DispatchQueue;
using platform::dispatch::QualityOfService;

// Concurrent presets run blocking work (downloads, file reads), so they allow
// more items at once than there are cores.
constexpr std::size_t kConcurrentWidth = 16;

// Never destroyed: work may still run while the process exits.
const DispatchQueue& leaked(const char* label, QualityOfService quality, std::size_t width) {
    return *new DispatchQueue(label, {.qualityOfService = quality, .width = width});
}

} // namespace

const DispatchQueue& QueuePresets::utilityConcurrent() {
    static const auto& queue = leaked("WexCore/Utility/Concurrent", QualityOfService::utility, kConcurrentWidth);
    return queue;
}

const DispatchQueue& QueuePresets::userInitiatedConcurrent() {
    static const auto& queue =
        leaked("WexCore/UserInitiated/Concurrent", QualityOfService::userInitiated, kConcurrentWidth);
    return queue;
}

const DispatchQueue& QueuePresets::utilitySerial() {
    static const auto& queue = leaked("WexCore/Utility/Serial", QualityOfService::utility, 1);
    return queue;
}

const DispatchQueue& QueuePresets::deviceEvents() {
    static const auto& queue = leaked("DeviceEvents", QualityOfService::unspecified, 1);
    return queue;
}

} // namespace WexFoundation
