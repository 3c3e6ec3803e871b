#pragma once

// The script commands with the device objects' batteries and battery alerts:
// a real battery-alert storage on settings files of the fixture's own (the
// settings-store fixture's suites: the process's own suites and cloud store
// are shared by every test of the process), a home folder of its own
// (WEXLO_HOME), and the knowledge map of BatteryKnowledgeMap.hpp.

#include "helper/tests/BatteryKnowledgeMap.hpp"
#include "helper/tests/ScriptCommandFixture.hpp"

#include "helper/Scripting/ScriptApplication.hpp"
#include "helper/Scripting/ScriptingApplicationCommands.hpp"

#include "WexCore/tests/BatteryAlertStorageFixture.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"

namespace WexloHelper::Testing {

// The settings store of the battery-alert storage's tests, made before the
// command fixture, whose main queue then stands for the process's.
struct AlertSettings : AlertStorageTesting::BatteryAlertStorageTest {
    using BatteryAlertStorageTest::makeStorage;
    using BatteryAlertStorageTest::root;
    void TestBody() override {}
};

struct AlertSettingsHolder {
    std::unique_ptr<AlertSettings> settings = std::make_unique<AlertSettings>();
};

struct BatteryScriptingFixture : AlertSettingsHolder, ScriptCommandFixture {
    BatteryScriptingFixture() {
        home.set("WEXLO_HOME", (settings->root() / "home").string());
        storage = settings->makeStorage();
        storage->activate();
        model = std::make_shared<ScriptBatteryModel>(services->resolver, storage);
        auto withBatteries = *services;
        withBatteries.batteries = model;
        services = std::make_shared<const ScriptCommandServices>(std::move(withBatteries));
        methods = ScriptingCommandMethods(services);
        application.emplace(ScriptApplication::Collaborators{.services = services,
                                                             .properties = &properties,
                                                             .batteries = model.get(),
                                                             .audioInputLockEnabled = [this] { return inputLock; },
                                                             .desktopWidgetsFloating = [] { return false; }});
        std::static_pointer_cast<WexFoundation::InMemoryDeviceKnowledgeManager>(knowledge)->setMap(batteryKnowledgeMap());
        // The commands ask the helper's facts, which the map answers in the helper.
        facts->batteryAlertModels = {"Buds1,1", "Head1,1", "Low1,1"};
    }
    ~BatteryScriptingFixture() { drainMain(); }

    // A remembered headset of the model (product ID for the buds).
    void rememberHeadset(const std::string& id, const std::string& model, std::uint8_t last) {
        registry->descriptions.push_back(WexFoundation::DeviceDescription::make(
            WexFoundation::DeviceSource::local(), id, WexFoundation::DeviceKind::headset, id + " Name", model, std::nullopt,
            model == "Buds1,1" ? std::optional<std::int64_t>(kBudsProductID) : std::nullopt, address(last)));
    }
    ScriptDevice object(const std::string& reference) const {
        return ScriptDevice(resolver.resolveDevice(std::string_view(reference)), feed);
    }

    WexTesting::ScopedEnvironment home;
    // The last-used alert presentations are read from an app-group suite of
    // the fixture's own, so that no later test of the process finds the
    // process-wide suite opened in this fixture's folder.
    WexBase::SharedInstance<platform::defaults::Defaults>::ScopedOverride groupDefaults =
        WexFoundation::wexloGroupDefaultsInstance().install(
            platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), settings->root() / "Group"));
    std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage;
    std::shared_ptr<ScriptBatteryModel> model;
    bool inputLock = false;
    std::optional<ScriptApplication> application;
};

} // namespace WexloHelper::Testing
