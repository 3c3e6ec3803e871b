/*
 * Checks that UILogOnce builds and logs its message for a token that is still false, sets the
 * token and stays silent when it is passed again. With NDEBUG defined the token is still set, but
 * no message is built.
 */
#include "WexFoundation/Logging/UILog.hpp"
#include "platform/log/Logger.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace WexFoundation;

TEST(UILog, OnceLogsTheFirstTimeATokenIsPassed) {
    std::vector<std::string> lines;
    std::mutex mutex;
    platform::log::setSinkForTesting([&](const platform::log::Entry& entry) {
        std::lock_guard lock(mutex);
        if (entry.category == "UILog") lines.emplace_back(entry.message);
    });
    int evaluated = 0;
    bool token = false;
    for (int i = 0; i < 3; ++i) UILogOnce([&] { ++evaluated; return std::string("no artwork"); }, token);
    bool fresh = false;
    UILogOnce([&] { ++evaluated; return std::string("again"); }, fresh);
    // The sink refers to local variables, so it is removed before they go out of scope.
    platform::log::setSinkForTesting({});

    EXPECT_TRUE(token);
    EXPECT_TRUE(fresh);
#ifdef NDEBUG
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(lines.empty());
#else
    EXPECT_EQ(evaluated, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("UILogTests.cpp:", 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" no artwork")) << lines[0];
#endif
}

} // namespace
