/*
 * Turns session events into short texts that tests can compare, and sets up GSettings for the
 * whole test program. The event overload tries the alternatives of the change in turn, and hands a
 * display change on to the power overload. The GSettings part needs no call from a test: linking
 * this code in registers it.
 */
#include "platform/session/tests/SessionTestSupport.hpp"

#include "testing/GSettingsSchemas.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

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
    if (const auto* c = std::get_if<SessionEvent::PrepareForShutdown>(&event.change))
        return std::string("shutdown:") + bit(c->start);
    // Three flags in a fixed order: active and locked but not idle gives "session:a1l1i0".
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
    // Googletest runs this once before the first test, ahead of any settings object a test
    // creates.
    void SetUp() override {
        WexTesting::useMemoryGSettings(
            folder_.path(), {std::filesystem::path(WEXLO_TEST_FIXTURES) / "org.gnome.desktop.notifications.gschema.xml"});
    }

private:
    WexTesting::TemporaryFolder folder_;
};

// Registered during static initialisation, before main can run the tests. Googletest owns the
// environment from here on, so nothing deletes it.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new GSettingsEnvironment);

} // namespace

} // namespace platform::session::testing
