#include "testing/TemporaryFolder.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"

#include <gtest/gtest.h>

using namespace WexFoundation;
using platform::defaults::Defaults;

TEST(GroupDefaults, AppGroupSuiteIsTheProcessWideSuiteNamedByTheAppGroup) {
    auto& group = wexloGroupDefaults();
    EXPECT_EQ(&group, &wexloGroupDefaults());
    EXPECT_EQ(&group, Defaults::suite(BuildIdentity::appGroupIdentifier()));
    EXPECT_EQ(group.name(), BuildIdentity::appGroupIdentifier());
    EXPECT_EQ(group.path().filename(), wexloAppGroupIdentifier() + ".plist");
}

TEST(GroupDefaults, TestOverrideIsOneFileSharedByEveryObjectOnItAndEndsWithItsScope) {
    auto& processWide = wexloGroupDefaults();
    const WexTesting::TemporaryFolder folder;
    {
        const auto suite = Defaults::open(wexloAppGroupIdentifier(), folder.path());
        const auto scope = wexloGroupDefaultsInstance().install(suite);
        EXPECT_EQ(&wexloGroupDefaults(), suite.get());

        wexloGroupDefaults().setValue(true, "isHelperAppEnabled");
        EXPECT_EQ(Defaults::open(wexloAppGroupIdentifier(), folder.path())->boolForKey("isHelperAppEnabled"), true);
    }
    EXPECT_EQ(&wexloGroupDefaults(), &processWide);
}
