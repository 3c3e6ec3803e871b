#include "platform/xpc/XPCPeer.hpp"


#include <gtest/gtest.h>

#include <filesystem>

using namespace platform::xpc;
using platform::identity::ExecutableIdentity;

TEST(PeerPolicy, RefusesEveryPeerOutsideTheInstallation) {
    const PeerPolicy policy({"/opt/wexlo"}, 1000, "TEAM1");
    XPCPeer good;
    good.busName = ":1.7";
    good.userID = 1000;
    good.processID = 42;
    good.executablePath = "/opt/wexlo/bin/helper";
    good.identity = ExecutableIdentity{"org.wexlo.Wexlo", "TEAM1", "2.1", "1055", {}};
    EXPECT_EQ(policy.refusalReason(good, ""), std::nullopt);
    EXPECT_EQ(policy.refusalReason(good, R"(identifier "org.wexlo.Wexlo")"), std::nullopt);

    const struct {
        const char* name;
        std::function<void(XPCPeer&)> change;
        std::string requirement;
    } cases[] = {
        {"another user", [](XPCPeer& peer) { peer.userID = 0; }, ""},
        {"unreadable executable", [](XPCPeer& peer) { peer.executablePath.clear(); }, ""},
        {"outside the folders", [](XPCPeer& peer) { peer.executablePath = "/tmp/helper"; }, ""},
        {"a folder sharing the prefix", [](XPCPeer& peer) { peer.executablePath = "/opt/wexlo-evil/helper"; }, ""},
        {"a path that climbs out", [](XPCPeer& peer) { peer.executablePath = "/opt/wexlo/../evil/helper"; }, ""},
        {"no identity", [](XPCPeer& peer) { peer.identity.reset(); }, ""},
        {"another team", [](XPCPeer& peer) { peer.identity->team = "TEAM2"; }, ""},
        {"an unmet requirement", [](XPCPeer&) {}, R"(identifier "org.wexlo.Other")"},
        {"a requirement that does not parse", [](XPCPeer&) {}, "identifier"},
    };
    for (const auto& c : cases) {
        auto peer = good;
        c.change(peer);
        EXPECT_NE(policy.refusalReason(peer, c.requirement), std::nullopt) << c.name;
    }
}

// Tests run from the build tree, so the standard policy admits the build
// tree's executables.
TEST(PeerPolicy, StandardPolicyAdmitsThisProcess) {
    const auto policy = PeerPolicy::standard();
    EXPECT_EQ(policy.refusalReason(XPCPeer::currentProcess(":1.1"), ""), std::nullopt);
}
