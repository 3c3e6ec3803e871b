// The intent handler factory over the process's registry: a new handler from
// the factory registered for the intent's class, none for any other class or
// once the registration has ended.

#include "helper/Intents/IntentHandlerFactory.hpp"

#include "WexCore/Intents/IntentHandling.hpp"

#include <gtest/gtest.h>

namespace WexloHelper {
namespace {

struct RecordingHandler : platform::intents::IntentHandler {};

TEST(IntentHandlerFactory, MakesTheRegisteredClassesHandlerElseNone) {
    auto registry = platform::intents::IntentHandlerRegistry::make();
    int made = 0;
    auto registration = registry->registerHandler(WexCore::GetDeviceBatteryIntentHandling::handlingDescription(), [&made] {
        ++made;
        return std::make_shared<RecordingHandler>();
    });
    const IntentHandlerFactory factory(registry);

    const WexCore::GetDeviceBatteryIntent battery;
    const auto first = factory.instantiateHandler(battery);
    const auto second = factory.instantiateHandler(battery);
    ASSERT_NE(std::dynamic_pointer_cast<RecordingHandler>(first), nullptr);
    EXPECT_NE(first, second) << "one handler per intent";
    EXPECT_EQ(made, 2);

    EXPECT_EQ(factory.instantiateHandler(WexCore::ConnectHeadsetIntent()), nullptr);
    registration.cancel();
    EXPECT_EQ(factory.instantiateHandler(battery), nullptr);
    EXPECT_EQ(made, 2);
    EXPECT_THROW(IntentHandlerFactory(nullptr), std::invalid_argument);
}

} // namespace
} // namespace WexloHelper
