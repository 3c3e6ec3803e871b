// A value of the layers above as a Qt property: read and written through
// its getter and setter, changes signalled once each on the binding's
// thread, nothing after the binding is gone.

#include "platform/ui/PropertyBinding.hpp"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::ui::PropertyBinding;

namespace {

// A value with a change hook whose callback the test calls.
struct HookedValue {
    int value = 1;
    std::function<void()> changed;
    std::atomic<int> registrations{0};

    PropertyBinding::ChangeHook hook() {
        return [this](std::function<void()> callback) {
            changed = std::move(callback);
            ++registrations;
            return WexBase::Cancellable([this] { --registrations; });
        };
    }
};

} // namespace

TEST(PropertyBinding, ReadsAndWritesThroughItsFunctionsAndSignalsEachChangeOnItsThread) {
    HookedValue model;
    PropertyBinding binding([&] { return QVariant(model.value); },
                            [&](const QVariant& value) { model.value = value.toInt(); }, model.hook());
    int emitted = 0;
    QObject::connect(&binding, &PropertyBinding::valueChanged, [&] {
        EXPECT_EQ(QThread::currentThread(), binding.thread());
        ++emitted;
    });

    EXPECT_EQ(binding.property("value").toInt(), 1);
    EXPECT_TRUE(binding.setProperty("value", 7));
    EXPECT_EQ(model.value, 7);

    std::thread other([&] { model.changed(); });
    other.join();
    EXPECT_EQ(emitted, 0) << "delivered from the event loop, not the hook's thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted, 1);
    model.changed();
    model.changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted, 3);
}

TEST(PropertyBinding, EndsItsRegistrationAndDropsQueuedSignalsWhenDestroyed) {
    HookedValue model;
    int emitted = 0;
    {
        PropertyBinding binding([&] { return QVariant(model.value); }, [](const QVariant&) {}, model.hook());
        QObject::connect(&binding, &PropertyBinding::valueChanged, [&] { ++emitted; });
        EXPECT_EQ(model.registrations, 1);
        model.changed(); // queued, never delivered
    }
    EXPECT_EQ(model.registrations, 0);
    model.changed(); // a late callback of the hook finds no binding
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted, 0);
}
