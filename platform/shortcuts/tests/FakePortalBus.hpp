#pragma once

// A private session bus whose desktop portal is the fake one
// (fixtures/fake_global_shortcuts_portal.py), started by the bus on the first
// call, with the fake's test controls.
//
//   FakePortalBus bus(folder, script);
//   auto portal = GlobalShortcutsPortal::open({...});
//   bus.activate("ShowProxCard");

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace WexTesting {

class FakePortalBus {
public:
    static constexpr const char* kName = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kTesting = "org.wexlo.Testing.FakePortal.";

    // With a portal (the script) or without (empty path: nothing answers the portal's name).
    FakePortalBus(const std::filesystem::path& folder, const std::filesystem::path& script)
        : services_(folder / "services"), bus_(prepare(folder, services_, script), script.empty() ? "" : services_.string()) {}

    PrivateSessionBus& bus() { return bus_; }

    void activate(const std::string& id) { callOnBus(BusKind::session, kName, kPath, std::string(kTesting) + "Activate", {"'" + id + "'"}); }
    // gdbus's text of the (id, preferred trigger) pairs bound in every session.
    std::string bound() { return callOnBus(BusKind::session, kName, kPath, std::string(kTesting) + "Bound"); }
    // gdbus's text of the number of live sessions, e.g. "(uint32 1,)".
    std::string sessions() {
        auto text = callOnBus(BusKind::session, kName, kPath, std::string(kTesting) + "Sessions");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }
    // gdbus's text of the registered application ids, e.g. "(['org.wexlo.Wexlo'],)".
    std::string appIds() { return callOnBus(BusKind::session, kName, kPath, std::string(kTesting) + "AppIds"); }
    // The portal leaves the bus; the next call to its name starts a new one.
    void quit() { callOnBus(BusKind::session, kName, kPath, std::string(kTesting) + "Quit"); }
    void setBindResponse(unsigned response) {
        callOnBus(BusKind::session, kName, kPath, std::string(kTesting) + "SetBindResponse", {"uint32 " + std::to_string(response)});
    }

private:
    static const std::filesystem::path& prepare(const std::filesystem::path& folder, const std::filesystem::path& services,
                                                const std::filesystem::path& script) {
        std::filesystem::create_directories(services);
        if (!script.empty()) {
            std::ofstream file(services / "org.freedesktop.portal.Desktop.service");
            file << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/usr/bin/python3 " << script.string() << "\n";
        }
        return folder;
    }

    std::filesystem::path services_;
    PrivateSessionBus bus_;
};

} // namespace WexTesting
