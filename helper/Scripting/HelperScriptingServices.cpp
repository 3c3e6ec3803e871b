#include "helper/Scripting/HelperScriptingServices.hpp"

namespace WexloHelper {

HelperScriptingServices::HelperScriptingServices(const Collaborators& collaborators)
    : facts_(std::make_shared<HelperScriptDeviceFacts>(collaborators.classicClient, collaborators.knowledge)),
      resolver_(collaborators.feed, collaborators.registry, collaborators.knowledge),
      checks_(resolver_, facts_),
      properties_(checks_, collaborators.registry, facts_),
      commands_(resolver_, properties_) {}

} // namespace WexloHelper
