/*
 * Tests two permissions against scripted back ends that sit in for the desktop's notification
 * centre and the music library. A double's status field is what a fetch reads and what a request
 * replaces, so fetching before requesting shows the undecided state and fetching after would not.
 * Answers arrive through a completion, which the helper turns into a return value by waiting. Each
 * mapping is first checked as a static function, then through a permission object built on the
 * double.
 */
#include "Wexlo/Permissions/MusicLibraryPermission.hpp"
#include "Wexlo/Permissions/NotificationPermission.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <gtest/gtest.h>

namespace Wexlo {
namespace {

namespace un = platform::usernotifications;
using WexNowPlaying::MusicAuthorizationStatus;

// Turns a completion-style call into a plain value. It runs the operation, waits until the
// completion has stored a status, and gives nullopt when the wait runs out. An empty optional
// equals no status, so a missing answer fails the caller's comparison instead of hanging the test.
std::optional<PermissionStatus> answerOf(const std::function<void(Permission::Completion)>& operation) {
    std::optional<PermissionStatus> result;
    operation([&](const PermissionStatus& status) { result = status; });
    if (!WexTesting::waitFor([&] { return result.has_value(); })) return std::nullopt;
    return result;
}

// Holds one scripted answer at a time: a request either throws the stored error or moves status to
// afterRequest. Tests change the public fields between calls.
class ScriptedCenter final : public un::UserNotificationCenter {
public:
    un::AuthorizationStatus authorizationStatus() override { return status; }
    void requestAuthorization(un::AuthorizationOptions options) override {
        // Recorded ahead of the throw, so the options can be inspected even when the request
        // fails.
        asked = options;
        // Leaves both status and the stored error as they were, so later requests fail too until a
        // test replaces the error.
        if (error) throw *error;
        status = afterRequest;
    }
    void post(const un::NotificationRequest&) override { ADD_FAILURE() << "asking for permission posts nothing"; }
    un::AuthorizationStatus status = un::AuthorizationStatus::notDetermined;
    un::AuthorizationStatus afterRequest = un::AuthorizationStatus::authorized;
    std::optional<un::UserNotificationError> error;
    std::optional<un::AuthorizationOptions> asked;
};

TEST(NotificationPermission, MapsTheDesktopsAnswers) {
    // The rows hold plain integers, cast at the call, so the mapping is pinned by number. Just 1
    // and 2 give a decision; 0, 3, 4 and 9 read as undetermined.
    const struct {
        int raw;
        PermissionStatus expected;
    } table[] = {
        {0, PermissionStatus::undetermined()}, {1, PermissionStatus::denied()},       {2, PermissionStatus::authorized()},
        {3, PermissionStatus::undetermined()}, {4, PermissionStatus::undetermined()}, {9, PermissionStatus::undetermined()},
    };
    for (const auto& row : table) {
        EXPECT_EQ(NotificationPermission::status(static_cast<un::AuthorizationStatus>(row.raw)), row.expected) << row.raw;
    }

    auto center = std::make_shared<ScriptedCenter>();
    const auto permission = std::make_shared<NotificationPermission>(center, NotificationPermission::kOnboardingOptions);
    EXPECT_EQ(permission->id(), "NotificationPermission");
    EXPECT_EQ(permission->localizedName(), "Notifications");
    EXPECT_EQ(permission->systemSettingsTarget(), platform::workspace::SettingsTarget::notifications);
    // Must come before the request: the double starts at notDetermined, and the next line moves it
    // to authorized.
    EXPECT_EQ(answerOf([&](auto done) { permission->fetchStatus(done); }), PermissionStatus::undetermined());
    EXPECT_EQ(answerOf([&](auto done) { permission->request(done); }), PermissionStatus::authorized());
    ASSERT_TRUE(center->asked.has_value());
    // 7 is binary 111, the three lowest option bits, and it comes from the options given to the
    // constructor.
    EXPECT_EQ(center->asked->rawValue, 7u);

    // A refusal is no failure.
    center->afterRequest = un::AuthorizationStatus::denied;
    // The same permission object answered authorized a moment ago, so this also shows that a
    // second request asks the centre again rather than repeating the first answer.
    EXPECT_EQ(answerOf([&](auto done) { permission->request(done); }), PermissionStatus::denied());
}

TEST(NotificationPermission, AFailedRequestCarriesTheErrorsCodeAndTexts) {
    auto center = std::make_shared<ScriptedCenter>();
    const auto permission = std::make_shared<NotificationPermission>(center, NotificationPermission::kOnboardingOptions);

    // The markup in the text is deliberate input: the reason checked below must contain the tags
    // unchanged.
    center->error = un::UserNotificationError(un::UserNotificationError::Code::callFailed, "<b>no answer</b>");
    auto status = answerOf([&](auto done) { permission->request(done); });
    ASSERT_TRUE(status && status->asFailure());
    // Refers into the status held by the optional, so it must not be used once status is assigned
    // again further down.
    const auto& plain = status->asFailure()->error;
    EXPECT_EQ(plain.errorDomain(), "org.wexlo.Permission.Notification");
    // callFailed arrives as 2 and, in the second half, busUnavailable as 1.
    EXPECT_EQ(plain.errorCode(), 2);
    EXPECT_EQ(plain.failureReason(), "<b>no answer</b>") << "the description stands in for a missing reason";
    // The one entry is the reason; an error without a suggestion adds no empty entry for it.
    EXPECT_EQ(plain.errorUserInfo().size(), 1u);

    // With a reason of its own the error no longer falls back on its description, which is why the
    // two texts differ here.
    center->error = un::UserNotificationError(un::UserNotificationError::Code::busUnavailable, "description", "reason",
                                              "suggestion");
    status = answerOf([&](auto done) { permission->request(done); });
    ASSERT_TRUE(status && status->asFailure());
    EXPECT_EQ(status->asFailure()->error.failureReason(), "reason");
    EXPECT_EQ(status->asFailure()->error.recoverySuggestion(), "suggestion");
    EXPECT_EQ(status->asFailure()->error.errorCode(), 1);
}

class ScriptedLibrary final : public WexNowPlaying::MusicLibrary {
public:
    MusicAuthorizationStatus currentStatus() const override { return status; }
    // Stores the scripted answer and returns it in one step, so currentStatus agrees with the
    // request from then on.
    MusicAuthorizationStatus requestAuthorization() override { return status = afterRequest; }
    std::vector<WexNowPlaying::RecentlyPlayedMusicItem> recentlyPlayedItems(int) override { return {}; }
    std::optional<std::string> artworkURL(const WexNowPlaying::RecentlyPlayedMusicItem&, int, int) override {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> trackIdentifiers(const WexNowPlaying::RecentlyPlayedMusicItem&) override {
        return std::nullopt;
    }
    MusicAuthorizationStatus status = MusicAuthorizationStatus::notDetermined;
    MusicAuthorizationStatus afterRequest = MusicAuthorizationStatus::authorized;
};

TEST(MusicLibraryPermission, MapsTheLibrarysAuthorization) {
    // The last row casts 17 to the enumeration to show that a value outside the four named rows
    // falls back to undetermined.
    const struct {
        MusicAuthorizationStatus authorization;
        PermissionStatus expected;
    } table[] = {
        {MusicAuthorizationStatus::notDetermined, PermissionStatus::undetermined()},
        {MusicAuthorizationStatus::denied, PermissionStatus::denied()},
        {MusicAuthorizationStatus::restricted, PermissionStatus::restricted()},
        {MusicAuthorizationStatus::authorized, PermissionStatus::authorized()},
        {static_cast<MusicAuthorizationStatus>(17), PermissionStatus::undetermined()},
    };
    for (const auto& row : table) EXPECT_EQ(MusicLibraryPermission::status(row.authorization), row.expected);

    auto library = std::make_shared<ScriptedLibrary>();
    const auto permission = std::make_shared<MusicLibraryPermission>(library);
    EXPECT_EQ(permission->id(), "MusicLibraryPermission");
    // No settings page is offered for this permission, unlike the notification one.
    EXPECT_EQ(permission->systemSettingsTarget(), std::nullopt);
    EXPECT_EQ(answerOf([&](auto done) { permission->fetchStatus(done); }), PermissionStatus::undetermined());
    EXPECT_EQ(answerOf([&](auto done) { permission->request(done); }), PermissionStatus::authorized());

    // Linux's library stands in as restricted, both ways.
    const auto unavailable = std::make_shared<MusicLibraryPermission>(std::make_shared<WexNowPlaying::UnavailableMusicLibrary>());
    EXPECT_EQ(answerOf([&](auto done) { unavailable->fetchStatus(done); }), PermissionStatus::restricted());
    EXPECT_EQ(answerOf([&](auto done) { unavailable->request(done); }), PermissionStatus::restricted());
}

} // namespace
} // namespace Wexlo
