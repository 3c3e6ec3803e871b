#include "helper/Intents/WexloHelperAppIntentsPackage.hpp"

#include <gtest/gtest.h>

// The helper serves WexUI's intents through its package, and no other package's.
TEST(WexloHelperAppIntentsPackage, IncludesExactlyWexUIsPackage) {
    const WexloHelper::WexloHelperAppIntentsPackage package;
    const auto included = package.includedPackages();
    ASSERT_EQ(included.size(), 1u);
    EXPECT_EQ(included.front(), &WexUI::WexUIAppIntentsPackage::package());
    EXPECT_EQ(included.front()->name(), "WexUIAppIntentsPackage");
    EXPECT_TRUE(included.front()->includedPackages().empty());
}
