#include "WexBase/BuildIdentity.hpp"

#include "wexlo/BuildSettings.hpp"

#include <gtest/gtest.h>

using WexBase::BuildIdentity;

TEST(BuildIdentity, AppGroupIsTeamThenGroupThenVendorAndProduct) {
    const std::string expected = std::string(wexlo::build::teamIdentifier) + ".group." +
                                 wexlo::build::vendorPrefix + ".Wexlo";
    EXPECT_EQ(BuildIdentity::appGroupIdentifier(), expected);
}

TEST(BuildIdentity, IdentifierJoinsVendorPrefixAndComponent) {
    EXPECT_EQ(BuildIdentity::identifier("WexFoundation"),
              std::string(wexlo::build::vendorPrefix) + ".WexFoundation");
}
