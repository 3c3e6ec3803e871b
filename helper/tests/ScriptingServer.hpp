#pragma once

// The device methods served on the scripting connection over a fixture's
// feed and registry, behind the helper's gate (scripting on while enabled()
// says so), on the session bus in force.

#include "helper/tests/ScriptingFixture.hpp"

#include "helper/Scripting/ScriptingDeviceCommands.hpp"
#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"

#include <functional>
#include <memory>

namespace WexloHelper::Testing {

struct ScriptingServer {
    ScriptingServer(ScriptingFixture& fixture, std::function<bool()> enabled)
        : delegate(std::make_shared<WexloScriptingAccessDelegate>(std::move(enabled))),
          commands(fixture.resolver, fixture.properties) {
        gate.setDelegate(delegate);
        commands.addTo(scripting);
        scripting.start();
    }

    std::shared_ptr<WexloScriptingAccessDelegate> delegate;
    ScriptingAccessGate gate;
    ScriptingConnection scripting{gate, platform::dispatch::DispatchQueue("ScriptingServer")};
    ScriptingDeviceCommands commands;
};

} // namespace WexloHelper::Testing
