#pragma once

// A login agent held in memory, for the tests of its callers: its status is
// what the test sets or what the operations make of it, each operation is
// recorded, and a test can make the next operations fail.
//
//   auto agent = std::make_shared<InMemoryLoginAgent>();
//   agent->setStatus(LoginAgentStatus::requiresApproval);
//   agent->failNext("registerAgent", LoginAgentError(LoginAgentError::failed, "job failed"));
//   installer.setEnabled(true);
//   EXPECT_EQ(agent->calls(), (std::vector<std::string>{"status", "registerAgent"}));

#include "platform/loginagent/LoginAgentService.hpp"

#include "WexBase/UnfairLock.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::loginagent {

class InMemoryLoginAgent final : public LoginAgentService {
public:
    explicit InMemoryLoginAgent(std::string description = "in-memory agent");

    // status() reads it; registerAgent() makes it enabled, unregisterAgent()
    // notRegistered, unmask() notRegistered when it was requiresApproval.
    void setStatus(LoginAgentStatus status);
    // While held, no operation changes the status (an agent the session
    // keeps requiring approval for, say).
    void holdStatus(bool held);
    void setBlockedByAdministrator(bool blocked);
    // The next call of `operation` ("status", "registerAgent", ...) throws
    // `error` and changes nothing.
    void failNext(const std::string& operation, LoginAgentError error);

    // Every operation called so far, in order ("status", "registerAgent" ...).
    std::vector<std::string> calls() const;
    // How many operations ran on the main queue (callers must keep it 0).
    std::size_t callsOnMainQueue() const;

    LoginAgentStatus status() override;
    bool isBlockedByAdministrator() override;
    void registerAgent() override;
    void unregisterAgent() override;
    void restartAgent() override;
    void unmask() override;
    std::string description() const override { return description_; }

private:
    void record(const std::string& operation) WEX_REQUIRES(lock_);
    void change(LoginAgentStatus status) WEX_REQUIRES(lock_);

    const std::string description_;
    mutable WexBase::UnfairLock lock_;
    LoginAgentStatus status_ WEX_GUARDED_BY(lock_) = LoginAgentStatus::notRegistered;
    bool blockedByAdministrator_ WEX_GUARDED_BY(lock_) = false;
    bool held_ WEX_GUARDED_BY(lock_) = false;
    std::map<std::string, LoginAgentError> failures_ WEX_GUARDED_BY(lock_);
    std::vector<std::string> calls_ WEX_GUARDED_BY(lock_);
    std::size_t callsOnMainQueue_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace platform::loginagent
