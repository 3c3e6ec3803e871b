// Whether the helper starts the widget host at its start, read from the
// host's store: only a store that lists no widgets keeps it waiting.

#include "helper/Widgets/StoredDesktopWidgets.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace WexloHelper {
namespace {

TEST(StoredDesktopWidgets, OnlyAStoreOfNoWidgetsKeepsTheHostWaiting) {
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: no store yet
        bool hasWidgets;
    };
    const Case cases[] = {
        {"a new user's first widgets are still to be placed", std::nullopt, true},
        {"no widgets", R"({"instances": []})", false},
        {"one widget", R"({"instances": [{"id": "b", "kind": "BatteriesWidget", "family": "systemSmall"}]})", true},
        {"an entry the host may drop is the host's to judge", R"({"instances": [{}]})", true},
        {"not JSON: the host moves it aside", "{\"instances\": [", true},
        {"another form", R"({"instances": {}})", true},
        {"no list", "{}", true},
        {"empty file", "", true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        WexTesting::TemporaryFolder folder;
        const auto file = folder.path() / "widgets.json";
        if (entry.file) std::ofstream(file) << *entry.file;
        EXPECT_EQ(hasStoredDesktopWidgets(file), entry.hasWidgets);
    }
}

} // namespace
} // namespace WexloHelper
