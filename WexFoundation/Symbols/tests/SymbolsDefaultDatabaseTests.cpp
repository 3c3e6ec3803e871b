// The built-in symbols database made by the build from the catalogue in the
// repository: found among the framework's resources, loaded once, holding
// every symbol name the system draws.

#include "SymbolFixtures.hpp"

#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Symbols/WexSymbolsDatabase.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace WexFoundation;

TEST(SymbolsDefaultDatabase, LoadsOnceForConcurrentFirstUses) {
    std::vector<const WexSymbolsDatabase*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &WexSymbolsDatabase::defaultDatabase(); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto* database : seen) EXPECT_EQ(database, seen[0]);
    EXPECT_EQ(Bundle::wexFoundation()->pathForResource("SFSymbols", "lzfse"),
              Bundle::installedResourceDirectory() / "SFSymbols.lzfse");
    EXPECT_FALSE(Bundle::wexFoundation()->pathForResource("SFSymbols", "json"));
}

TEST(SymbolsDefaultDatabase, HoldsTheNamesDeviceSymbolSelectionDraws) {
    const auto& database = WexSymbolsDatabase::defaultDatabase();
    for (const char* name :
         {"questionmark.circle.fill",                                                             // the fallback
          "iphone", "ipad", "appletv", "applewatch", "homepod.mini", "vision.pro", "widget.small", // mobile classes
          "smartphone", "iphone.gen2", "ipad.gen2", "iphone.gen3", "homepod",                     // designs
          "cable.connector", "wifi", "link", "phone.fill",                                        // connections
          "laptopcomputer", "desktopcomputer", "keyboard"}) {
        const auto* symbol = database.symbol(name);
        ASSERT_TRUE(symbol) << name;
        EXPECT_TRUE(symbol->isAvailable()) << name;
        EXPECT_EQ(symbol->keywords.front(), name);
        EXPECT_FALSE(symbol->cleanID().empty()) << name;  // decoded from the file
    }
    ASSERT_TRUE(database.category("devices"));
    EXPECT_EQ(database.allSymbols().size(), database.availableSymbols().size());
    const auto devices = database.searchSymbols(WexSymbolsDatabase::Query::make(
        std::nullopt, true, false, {}, {"devices"}, {}, {kDeviceIconSymbolVariant}));
    EXPECT_EQ(SymbolFixtures::ids(devices), std::vector<std::string>{"questionmark.circle.fill"});
}
