#include "platform/session/tests/SessionTestSupport.hpp"

#include "platform/posix/ChildProcess.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace platform::session::testing {

const char* describe(DisplayPower power) {
    switch (power) {
    case DisplayPower::on: return "on";
    case DisplayPower::off: return "off";
    case DisplayPower::unknown: return "unknown";
    }
    return "?";
}

std::string describe(const SessionEvent& event) {
    const auto bit = [](bool value) { return value ? "1" : "0"; };
    if (const auto* c = std::get_if<SessionEvent::PrepareForSleep>(&event.change))
        return std::string("sleep:") + bit(c->start);
    if (const auto* c = std::get_if<SessionEvent::SessionChanged>(&event.change))
        return std::string("session:a") + bit(c->state.active) + "l" + bit(c->state.lockedHint) + "i" +
               bit(c->state.idleHint);
    if (std::holds_alternative<SessionEvent::Lock>(event.change)) return "lock";
    if (std::holds_alternative<SessionEvent::Unlock>(event.change)) return "unlock";
    if (const auto* c = std::get_if<SessionEvent::ScreenSaverChanged>(&event.change))
        return std::string("saver:") + bit(c->active);
    if (const auto* c = std::get_if<SessionEvent::DisplayPowerChanged>(&event.change))
        return std::string("display:") + describe(c->power);
    if (const auto* c = std::get_if<SessionEvent::DoNotDisturbChanged>(&event.change))
        return std::string("dnd:") + bit(c->enabled);
    return "?";
}

namespace {

class GSettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const auto schemas = folder_.path() / "schemas";
        std::filesystem::create_directories(schemas);
        std::filesystem::create_directories(folder_.path() / "data");
        std::filesystem::copy_file(std::filesystem::path(WEXLO_TEST_FIXTURES) / "org.gnome.desktop.notifications.gschema.xml",
                                   schemas / "org.gnome.desktop.notifications.gschema.xml");
        platform::posix::SpawnOptions compile;
        compile.arguments = {"/usr/bin/glib-compile-schemas", schemas.string()};
        const auto result = platform::posix::ChildProcess::run(compile);
        if (!result.status.exited() || result.status.value != 0)
            throw std::runtime_error("glib-compile-schemas failed: " + result.error);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1);
        setenv("XDG_DATA_DIRS", (folder_.path() / "data").c_str(), 1);
    }

private:
    WexTesting::TemporaryFolder folder_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new GSettingsEnvironment);

} // namespace

} // namespace platform::session::testing
