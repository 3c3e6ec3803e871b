// The GSettings reader on the memory backend with the fixture schema.

#include "platform/session/GSettingsReader.hpp"
#include "testing/Inbox.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace platform::session {
namespace {

void setShowBanners(bool value) {
    GSettings* settings = g_settings_new("org.gnome.desktop.notifications");
    g_settings_set_boolean(settings, "show-banners", value ? TRUE : FALSE);
    g_settings_sync();
    g_object_unref(settings);
}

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
    EXPECT_EQ(changes.waitFor(2), (std::vector<bool>{false, true}));
    reader.reset();
    setShowBanners(false); // after the end: nobody hears it
    EXPECT_EQ(changes.values().size(), 2u);
}

} // namespace
} // namespace platform::session
