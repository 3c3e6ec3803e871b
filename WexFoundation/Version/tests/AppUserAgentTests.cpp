#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Version/AppUserAgent.hpp"
#include "WexFoundation/Version/AppVersion.hpp"

#include <gtest/gtest.h>

namespace {

using namespace WexFoundation;

TEST(AppUserAgent, NamesVersionBuildSystemAndModel) {
    EXPECT_EQ(AppUserAgent::make("2.7.1", 1234, "Version 14.5 (Build 23F79)", "Mac14,2", false),
              "Wexlo 2.7.1 (1234) - Version 14.5 (Build 23F79) - Mac14,2");
    EXPECT_EQ(AppUserAgent::make("2.7.1", 1234, "Version 14.5 (Build 23F79)", "Mac14,2", true),
              "Wexlo 2.7.1 (1234) - Version 14.5 (Build 23F79)");
    EXPECT_EQ(AppUserAgent::make("Unknown", -1, "Linux 6.1.0", std::nullopt, false), "Wexlo Unknown (-1) - Linux 6.1.0");

    const std::string& current = AppUserAgent::current();
    EXPECT_EQ(&current, &AppUserAgent::current());
    EXPECT_EQ(current.rfind("Wexlo " + appShortVersionString() + " (" + std::to_string(appBuildNumber()) + ") - " +
                                ProcessInfo::operatingSystemVersionString(),
                            0),
              0u)
        << current;
}

} // namespace
