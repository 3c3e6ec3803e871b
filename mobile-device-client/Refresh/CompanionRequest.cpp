#include "mobile-device-client/Refresh/CompanionRequest.hpp"

namespace WexIMDClient {

int priority(CompanionTrigger trigger) {
    switch (trigger) {
    case CompanionTrigger::scheduled: return 0;
    case CompanionTrigger::fullRefresh: return 1;
    case CompanionTrigger::targeted: return 2;
    case CompanionTrigger::userInitiated: return 3;
    }
    return 0;
}

CompanionRequest CompanionRequest::merged(const CompanionRequest& newer) const {
    CompanionRequest result{.parent = newer.parent};
    if (!companionIdentifiers.empty() && !newer.companionIdentifiers.empty()) {
        result.companionIdentifiers = companionIdentifiers;
        result.companionIdentifiers.insert(newer.companionIdentifiers.begin(), newer.companionIdentifiers.end());
    }
    result.forceFullRead = forceFullRead || newer.forceFullRead;
    result.bypassRefreshInterval = bypassRefreshInterval || newer.bypassRefreshInterval;
    result.trigger = priority(newer.trigger) > priority(trigger) ? newer.trigger : trigger;
    return result;
}

} // namespace WexIMDClient
