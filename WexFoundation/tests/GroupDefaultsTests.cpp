#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"

#include "platform/paths/Paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace WexFoundation;

TEST(GroupDefaults, AppGroupSuiteIsOneFileSharedByEveryObjectOnIt) {
    const auto home = std::filesystem::temp_directory_path() / ("wexlo-group-" + std::to_string(::getpid()));
    ::setenv("WEXLO_HOME", home.c_str(), 1);
    const auto folder = platform::paths::preferencesDirectory();

    auto& group = wexloGroupDefaults();
    EXPECT_EQ(&group, &wexloGroupDefaults());
    EXPECT_EQ(group.name(), BuildIdentity::appGroupIdentifier());
    EXPECT_EQ(group.path(), folder / (wexloAppGroupIdentifier() + ".plist"));

    group.setValue(true, "isHelperAppEnabled");
    EXPECT_EQ(platform::defaults::Defaults::open(wexloAppGroupIdentifier(), folder)->boolForKey("isHelperAppEnabled"),
              true);

    ::unsetenv("WEXLO_HOME");
    std::filesystem::remove_all(home);
}
