// The GSettings reader on the memory backend with the fixture schema.

#include "platform/session/GSettingsReader.hpp"
#include "testing/Inbox.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace platform::session {
namespace {

// Writes through a GSettings object of its own, so a reader under test hears of the change from
// the backend. The schema must be installed, since g_settings_new() aborts the process on an
// unknown one.
void setShowBanners(bool value) {
    GSettings* settings = g_settings_new("org.gnome.desktop.notifications");
    g_settings_set_boolean(settings, "show-banners", value ? TRUE : FALSE);
    g_settings_sync();
    g_object_unref(settings);
}

// Each case stops open() at another point: no such schema, no such key, and a key that exists but
// is not a boolean. GSettings itself aborts on the first, so null shows that open() looks before
// it creates.
TEST(GSettingsReader, AMissingSchemaOrKeyOrAKeyOfAnotherTypeOpensNothing) {
    const struct {
        const char* schema;
        const char* key;
    } cases[] = {
        {"org.wexlo.no-such-schema", "show-banners"},
        {"org.gnome.desktop.notifications", "no-such-key"},
        {"org.gnome.desktop.notifications", "application-children"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GSettingsReader::open(c.schema, c.key, [](bool) {}), nullptr) << c.schema << " " << c.key;
    }
}

TEST(GSettingsReader, ReadsTheKeyAndReportsEachChangeOnce) {
    setShowBanners(true);
    // Declared before the reader, so it is destroyed after it and the callback cannot reach a dead
    // inbox.
    WexTesting::Inbox<bool> changes;
    auto reader = GSettingsReader::open("org.gnome.desktop.notifications", "show-banners",
                                        [&](bool value) { changes.push(value); });
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->value());

    setShowBanners(false);
    EXPECT_EQ(changes.waitFor(1), std::vector<bool>{false});
    EXPECT_FALSE(reader->value());
    setShowBanners(false); // unchanged: nothing
    setShowBanners(true);
    // Comparing the whole list also checks the repeated false: had it been reported, the second
    // entry would be false, not true.
    EXPECT_EQ(changes.waitFor(2), (std::vector<bool>{false, true}));
    reader.reset();
    setShowBanners(false); // after the end: nobody hears it
    EXPECT_EQ(changes.values().size(), 2u);
}

// A relocatable schema is read at the path given, and only at a valid one.
TEST(GSettingsReader, ARelocatableSchemaIsReadAtItsPath) {
    const std::string schema = "org.gnome.desktop.notifications.application";
    const std::string path = "/org/gnome/desktop/notifications/application/org-wexlo-wexlo/";
    GSettings* settings = g_settings_new_with_path(schema.c_str(), path.c_str());
    // The default is true, as the untouched path below shows, so a false reading can only come
    // from this write.
    g_settings_set_boolean(settings, "enable", FALSE);
    g_settings_sync();
    g_object_unref(settings);

    auto reader = GSettingsReader::open(schema, "enable", nullptr, path);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->value());
    auto other = GSettingsReader::open(schema, "enable", nullptr, "/org/gnome/desktop/notifications/application/other/");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->value()) << "each path holds its own copy";

    // A GSettings path begins and ends with a slash and has no two in a row. The one with a space
    // is refused as well.
    for (const char* invalid : {"", "relative/", "/no/trailing/slash", "/double//slash/", "/spa ce/"}) {
        EXPECT_EQ(GSettingsReader::open(schema, "enable", nullptr, invalid), nullptr) << invalid;
    }
    // A schema with a path of its own takes no other.
    EXPECT_EQ(GSettingsReader::open("org.gnome.desktop.notifications", "show-banners", nullptr, path), nullptr);
    // Naming the path the schema already has is allowed; only a different one is refused.
    EXPECT_NE(GSettingsReader::open("org.gnome.desktop.notifications", "show-banners", nullptr,
                                    "/org/gnome/desktop/notifications/"),
              nullptr);
}

} // namespace
} // namespace platform::session
