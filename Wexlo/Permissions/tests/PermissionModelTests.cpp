/*
 * Tests the permission model without any view: the controller that manages a list of permissions,
 * the wrapper around each one, and the status and error values they pass. A question to the
 * controller walks the list in order and stores each answer in its wrapper. Wrappers tell their
 * observers at once, while the controller's aggregate over required permissions is recomputed
 * later on the main queue. Checks on the aggregate therefore wait, and checks on a wrapper do not.
 */
#include "Wexlo/Permissions/PermissionManagementController.hpp"
#include "Wexlo/Permissions/tests/ScriptedPermission.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <unordered_set>

namespace Wexlo {
namespace {

using testing::ScriptedPermission;
using Status = PermissionStatus;

// Keeps the domain fixed, so two errors made here are equal exactly when their codes are.
PermissionError errorWithReason(std::int64_t code, const std::string& reason,
                                std::optional<std::string> suggestion = std::nullopt) {
    return PermissionError::make("org.wexlo.Permission.Test", code, reason, std::move(suggestion));
}

// The optional tells "no answer in time" apart from an answer of false. Comparing nullopt with
// false fails, so a lost callback cannot pass as a negative answer.
std::optional<bool> askNeedsAttention(PermissionManagementController& controller, bool includeUndeterminedOptional) {
    std::optional<bool> answer;
    controller.needsAttention(includeUndeterminedOptional, [&](bool needed) { answer = needed; });
    if (!WexTesting::waitFor([&] { return answer.has_value(); })) return std::nullopt;
    return answer;
}

// The onboarding list: Bluetooth (required), then notifications, the music
// library and the local network (optional).
struct NeedsAttentionCase {
    // Becomes part of the test's name, so it has to be unique and free of spaces and punctuation.
    const char* name;
    Status bluetooth;
    // Shared by all three optional permissions.
    Status optionals;
    bool includeUndeterminedOptional;
    bool expected;
    // How many permissions were asked, in order, before the answer.
    int asked;
};

class NeedsAttention : public ::testing::TestWithParam<NeedsAttentionCase> {};

TEST_P(NeedsAttention, StopsAtTheFirstPermissionThatNeedsTheUser) {
    const auto& row = GetParam();
    std::vector<std::shared_ptr<ScriptedPermission>> list{
        std::make_shared<ScriptedPermission>("BluetoothPermission", PermissionRequirement::required(), row.bluetooth),
        std::make_shared<ScriptedPermission>("NotificationPermission", PermissionRequirement::optional(), row.optionals),
        std::make_shared<ScriptedPermission>("MusicLibraryPermission", PermissionRequirement::optional(), row.optionals),
        std::make_shared<ScriptedPermission>("LocalNetworkPermission", PermissionRequirement::optional(), row.optionals),
    };
    // The new list holds the same objects in the same order, so the fetch counts stay readable
    // here and one index serves both lists.
    auto controller = PermissionManagementController::make({list.begin(), list.end()});
    EXPECT_EQ(askNeedsAttention(*controller, row.includeUndeterminedOptional), row.expected);
    for (std::size_t index = 0; index < list.size(); ++index) {
        // With asked at 2, the first two permissions must show one fetch and the last two none.
        // This pins both the order and the early stop.
        EXPECT_EQ(list[index]->fetches, static_cast<int>(index) < row.asked ? 1 : 0) << list[index]->id();
        // The wrappers keep what they were told.
        const auto& managed = controller->managedPermissions()[index];
        if (static_cast<int>(index) < row.asked) EXPECT_EQ(managed->currentStatus(), index == 0 ? row.bluetooth : row.optionals);
    }
}

// A required permission with either of these statuses needs the user. As an optional one, the
// custom status does not, even when undetermined optionals are included.
const auto failure = Status::failure(errorWithReason(1, "no radio"));
const auto explanation = Status::custom("cannot tell", true);

// An asked count of 4 means the walk reached the end without finding a need. Undetermined
// optionals count only with the flag set, and then the walk ends at 2, on notifications, because
// Bluetooth was authorized. Any required status here other than authorized ends it at 1.
INSTANTIATE_TEST_SUITE_P(
    PermissionModel, NeedsAttention,
    ::testing::Values(
        NeedsAttentionCase{"AuthorizedWithUndeterminedOptionalsExcluded", Status::authorized(), Status::undetermined(), false, false, 4},
        NeedsAttentionCase{"UndeterminedOptionalIncluded", Status::authorized(), Status::undetermined(), true, true, 2},
        NeedsAttentionCase{"DeniedOptionalsIncluded", Status::authorized(), Status::denied(), true, false, 4},
        NeedsAttentionCase{"CustomOptionalsIncluded", Status::authorized(), explanation, true, false, 4},
        NeedsAttentionCase{"RequiredUndetermined", Status::undetermined(), Status::authorized(), false, true, 1},
        NeedsAttentionCase{"RequiredFailure", failure, Status::authorized(), false, true, 1},
        NeedsAttentionCase{"RequiredCustom", explanation, Status::authorized(), false, true, 1},
        NeedsAttentionCase{"RequiredDenied", Status::denied(), Status::undetermined(), true, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PermissionModel, AnEmptyListNeedsNothingAndHasEverythingRequired) {
    auto controller = PermissionManagementController::make({});
    EXPECT_TRUE(controller->permissions().empty());
    // True because no required permission is there to be missing.
    EXPECT_TRUE(controller->allRequiredPermissionsGranted());
    EXPECT_EQ(askNeedsAttention(*controller, true), false);
}

// The aggregate follows a required permission's status, from a main-queue
// task after the change, and only while the controller lives.
TEST(PermissionModel, TheAggregateFollowsTheRequiredPermissions) {
    auto bluetooth = std::make_shared<ScriptedPermission>("BluetoothPermission", PermissionRequirement::required());
    auto notifications = std::make_shared<ScriptedPermission>("NotificationPermission", PermissionRequirement::optional());
    auto controller = PermissionManagementController::make({bluetooth, notifications});
    EXPECT_FALSE(controller->allRequiredPermissionsGranted());
    // The value at registration is false and does not appear in the final list, so observers hear
    // changes alone.
    std::vector<bool> heard;
    auto token = controller->observeAllRequiredPermissionsGranted([&](const bool& value) { heard.push_back(value); });

    // A plain reference, valid while the controller holds the wrapper. The last part of the test
    // takes a shared pointer instead.
    auto& managed = *controller->managedPermissions()[0];
    managed.setCurrentStatus(Status::authorized());
    EXPECT_FALSE(controller->allRequiredPermissionsGranted()) << "re-computed in a task of its own, not inside the change";
    ASSERT_TRUE(WexTesting::waitFor([&] { return controller->allRequiredPermissionsGranted(); }));

    // An optional permission's changes leave it alone.
    controller->managedPermissions()[1]->setCurrentStatus(Status::denied());
    managed.setCurrentStatus(Status::denied());
    // Waiting for the drop to false before going on keeps the changes apart; set back to back,
    // they could be folded into one recomputation.
    ASSERT_TRUE(WexTesting::waitFor([&] { return !controller->allRequiredPermissionsGranted(); }));
    // A request through the wrapper re-arms it as well.
    bluetooth->setRequestAnswer(Status::authorized());
    // No completion is passed. The result is observed through the aggregate.
    managed.request(nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return controller->allRequiredPermissionsGranted(); }));
    // Three entries for three changes of the required permission: the optional one's denial added
    // none.
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));

    // A controller that is gone stops tracking: a change after it costs nothing.
    std::weak_ptr<PermissionManagementController> weak = controller;
    auto kept = controller->managedPermissions()[0];
    token.cancel();
    controller.reset();
    // The wrapper is still held through kept, so this shows that it does not keep its controller
    // alive.
    EXPECT_TRUE(weak.expired());
    kept->setCurrentStatus(Status::restricted());
    // The condition is never true, so this simply allows 50 milliseconds for a task left over from
    // the change to run.
    WexTesting::waitFor([] { return false; }, std::chrono::milliseconds(50));
}

TEST(PermissionModel, FailuresAreOneErrorByDomainAndCode) {
    // The first two share a code but not their texts; the third shares the texts but not the code.
    // Together they show which part decides.
    const auto first = errorWithReason(2, "bus gone", "try again");
    const auto second = errorWithReason(2, "another text");
    const auto otherCode = errorWithReason(3, "bus gone", "try again");
    EXPECT_EQ(first, second);
    EXPECT_NE(first, otherCode);
    // Equal values must hash alike, or the set below could store both failures.
    EXPECT_EQ(std::hash<PermissionError>{}(first), std::hash<PermissionError>{}(second));
    EXPECT_EQ(Status::failure(first), Status::failure(second));
    EXPECT_EQ(std::hash<Status>{}(Status::failure(first)), std::hash<Status>{}(Status::failure(second)));
    EXPECT_NE(Status::failure(first), Status::failure(otherCode));

    // Eight values go in. The second failure equals the first, so seven remain.
    std::unordered_set<Status> statuses{Status::undetermined(), Status::restricted(), Status::authorized(),
                                        Status::denied(),       Status::failure(first), Status::custom("m", true),
                                        Status::custom("m", false), Status::failure(second)};
    EXPECT_EQ(statuses.size(), 7u) << "custom differs by its flag; the two failures are one";

    // Assigning an equal failure over the stored one notifies nobody.
    auto managed = std::make_shared<ManagedPermission>(
        std::make_shared<ScriptedPermission>("BluetoothPermission", PermissionRequirement::required()));
    // The first failure counts, the equal second does not, and each of the two custom statuses
    // does, giving 3. The count is read without waiting, so observers run inside the assignment.
    int notified = 0;
    auto token = managed->observeCurrentStatus([&](const Status&) { ++notified; });
    managed->setCurrentStatus(Status::failure(first));
    managed->setCurrentStatus(Status::failure(second));
    managed->setCurrentStatus(Status::custom("m", true));
    managed->setCurrentStatus(Status::custom("m", false));
    EXPECT_EQ(notified, 3);
}

TEST(PermissionModel, ErrorTexts) {
    const auto plain = errorWithReason(1, "R");
    EXPECT_EQ(plain.failureReason(), "R");
    EXPECT_EQ(plain.recoverySuggestion(), std::nullopt);
    // A missing suggestion leaves out its entry, and the debug text below drops that segment
    // together with its separator.
    EXPECT_EQ(plain.errorUserInfo().size(), 1u);
    EXPECT_EQ(plain.debugDescription(), "org.wexlo.Permission.Test error 1 - R");

    const auto suggested = errorWithReason(7, "R", "S");
    EXPECT_EQ(suggested.recoverySuggestion(), "S");
    EXPECT_EQ(suggested.debugDescription(), "org.wexlo.Permission.Test error 7 - R - S");

    // User info that is not text reads as none.
    const PermissionError odd("D", 4, {{PermissionError::kFailureReasonKey, WexBase::Value(std::int64_t{5})}});
    // The stored reason is the integer 5. The accessor gives an empty string rather than a number
    // in text form, so the debug text ends right after its separator.
    EXPECT_EQ(odd.failureReason(), "");
    EXPECT_EQ(odd.debugDescription(), "D error 4 - ");
    EXPECT_EQ(permissionErrorDomain("Bluetooth"), "org.wexlo.Permission.Bluetooth");
}

} // namespace
} // namespace Wexlo
