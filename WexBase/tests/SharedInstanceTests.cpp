#include "WexBase/SharedInstance.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Service {
    int value = 0;
};

TEST(SharedInstance, AnInstalledOnlyInstanceFailsLoudlyUntilInstalledAndAfterItsInstallEnds) {
    WexBase::SharedInstance<Service> instance;
    EXPECT_EQ(instance.installed(), nullptr);
    EXPECT_DEATH(instance.get(), "Fatal: Service::shared\\(\\) called, but this process's runtime installed no instance");
    {
        auto service = std::make_shared<Service>();
        auto installed = instance.install(service);
        EXPECT_EQ(instance.get(), service);
        EXPECT_EQ(instance.installed(), service);
        {
            auto fake = std::make_shared<Service>();
            auto scope = instance.install(fake);
            EXPECT_EQ(instance.get(), fake);
        }
        EXPECT_EQ(instance.get(), service);
    }
    EXPECT_EQ(instance.installed(), nullptr);
    EXPECT_DEATH(instance.get(), "installed no instance");
}

TEST(SharedInstance, AFactoryMakesOneInstanceAndAgainAfterItIsForgotten) {
    int made = 0;
    WexBase::SharedInstance<Service> instance([&] {
        ++made;
        return std::make_shared<Service>();
    });
    auto first = instance.get();
    EXPECT_EQ(instance.get(), first);
    EXPECT_EQ(made, 1);
    instance.replace(nullptr);
    EXPECT_NE(instance.get(), first);
    EXPECT_EQ(made, 2);
}

} // namespace
