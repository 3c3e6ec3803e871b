#include "platform/ui/EventLoopQueue.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform::ui {

namespace {

// The queue a wake drains, known only weakly so that the queue's own wake
// does not keep it alive.
struct DrainTarget {
    std::weak_ptr<platform::dispatch::DispatchQueue> queue;
};

} // namespace

std::shared_ptr<platform::dispatch::DispatchQueue> makeEventLoopQueue(std::string label,
                                                                      platform::dispatch::Clock* clock) {
    auto target = std::make_shared<DrainTarget>();
    auto queue = std::make_shared<platform::dispatch::DispatchQueue>(
        std::move(label),
        platform::dispatch::QueueOptions{
            .qualityOfService = platform::dispatch::QualityOfService::userInteractive,
            .clock = clock,
            .wake =
                [target] {
                    QCoreApplication* application = QCoreApplication::instance();
                    if (application == nullptr) return;
                    QMetaObject::invokeMethod(
                        application,
                        [target] {
                            if (const auto queue = target->queue.lock()) queue->drain();
                        },
                        Qt::QueuedConnection);
                },
        });
    // Set before the queue is handed out, so before any wake.
    target->queue = queue;
    return queue;
}

} // namespace platform::ui
