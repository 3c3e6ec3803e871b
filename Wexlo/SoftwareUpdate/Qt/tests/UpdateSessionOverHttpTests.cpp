// A whole update session as the user meets it: the signed-feed backend
// fetching from a local HTTP server, our dialogs on screen (offscreen) and
// their buttons clicked. The feed's version text is outside input that only
// the download's signature vouches for: no dialog shows it before the file
// is verified, and a hostile feed's never.

#include "Wexlo/SoftwareUpdate/Qt/UpdateDialogs.hpp"

#include "software-update/AppcastFeed.hpp"
#include "software-update/AppcastUpdateBackend.hpp"
#include "software-update/UpdateBackendDelegate.hpp"
#include "software-update/UpdateFileVerifier.hpp"

#include "platform/crypto/Crypto.hpp"
#include "platform/crypto/Ed25519.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/Session.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/ValueJSON.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/http/LoopbackHttpServer.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using namespace std::chrono_literals;
using WexSoftwareUpdate::AppcastItem;

namespace {

// Points the backend at the test's feed and counts finished sessions; the other callbacks are
// empty or give fixed answers.
class SessionDelegate final : public WexSoftwareUpdate::UpdateBackendDelegate {
public:
    explicit SessionDelegate(std::string feed) : feed_(std::move(feed)) {}
    // Only grows and is not reset between cases, so a test compares it with a count taken earlier.
    std::atomic<int> sessionsEnded = 0;

    std::optional<std::string> feedURLString() override { return feed_; }
    std::vector<std::string> allowedSystemProfileKeys() override { return {}; }
    void didFindValidUpdate(const AppcastItem&) override {}
    void didFinishLoadingAppcast(const WexSoftwareUpdate::Appcast&) override {}
    bool supportsGentleScheduledUpdateReminders() override { return false; }
    bool standardShouldHandleShowingScheduledUpdate(const AppcastItem&, bool) override { return true; }
    void standardWillHandleShowingUpdate(bool, const AppcastItem&, const WexSoftwareUpdate::UserUpdateState&) override {}
    void standardDidReceiveUserAttention(const AppcastItem&) override {}
    void standardWillFinishUpdateSession() override { ++sessionsEnded; }

private:
    const std::string feed_;
};

// Everything a dialog shows: its title bar and every label.
QString shownText(QDialog* dialog) {
    QString text = dialog->windowTitle();
    // findChildren searches nested widgets too. Button captions are not included, and
    // QLabel::text() returns the source text, so markup such as "<b>9.9</b>" would be found just
    // as the feed wrote it.
    for (auto* label : dialog->findChildren<QLabel*>()) text += "\n" + label->text();
    return text;
}

class UpdateSessionOverHttp : public ::testing::Test {
protected:
    // A feed of one item, build 101. The length is that of the served payload whatever the
    // signature covers, so in a bad case the signature alone is wrong.
    std::string feed(const std::string& version, const std::string& signature) const {
        WexBase::Value::Dictionary file{{"url", server.url("/files/Wexlo-next.tar.gz")},
                                        {"length", static_cast<std::int64_t>(payload.size())},
                                        {"signature", signature}};
        WexBase::Value::Dictionary item{{"buildNumber", std::int64_t{101}}, {"displayVersion", version}, {"file", file}};
        return WexBase::ValueJSON::write(WexBase::Value(WexBase::Value::Dictionary{{"items", WexBase::Value::Array{WexBase::Value(item)}}}));
    }
    // The release signature of `bytes` as the file of build 101 at `version`.
    std::string signatureOf(const std::string& bytes, const std::string& version) const {
        // Build 101 is written here and in feed(); keep the two alike, since the statement is made
        // from this item. The verifier's own signedStatement() builds it, so the test does not
        // repeat its format.
        const AppcastItem item{.buildNumber = 101, .displayVersion = version,
                               .file = WexSoftwareUpdate::AppcastFile{.length = bytes.size()}};
        // The view borrows the text's bytes, so the string has to outlive the call that reads it;
        // `bytes` and the statement both do.
        const auto view = [](const std::string& text) {
            return platform::crypto::ByteView{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
        };
        const auto digest = platform::crypto::digest(platform::crypto::DigestAlgorithm::sha512, view(bytes));
        const auto statement = WexSoftwareUpdate::UpdateFileVerifier::signedStatement(item, digest);
        return WexBase::base64Encoded(key.sign(view(*statement)));
    }

    // The files below the test's folder other than the defaults suite.
    std::vector<std::string> filesLeft() const {
        std::vector<std::string> files;
        // Walks from the test's root, so a missing Downloads folder is no error and a file written
        // outside it, but below the root, is reported too.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            if (entry.is_regular_file() && entry.path().parent_path() != folder.path() / "defaults") {
                files.push_back(std::filesystem::relative(entry.path(), folder.path()).string());
            }
        }
        return files;
    }

    // Clicks `button` in the dialog on screen once it shows; that dialog's text.
    QString clickWhenShown(const char* button) {
        // Looked up afresh on each poll, because the offer may still be current just after its
        // click. Waiting for a dialog that has the wanted button tells the next dialog from the
        // last.
        QDialog* dialog = nullptr;
        EXPECT_TRUE(WexTesting::waitFor([&] {
            dialog = dialogs->currentDialog();
            return dialog && dialog->isVisible() && WexTesting::find<QPushButton>(dialog, button);
        }, 30s)) << "no dialog with " << button;
        if (!dialog) return {};
        // Read before the click, which closes the dialog; the pointer must not be used after that.
        const QString text = shownText(dialog);
        WexTesting::click(WexTesting::find<QPushButton>(dialog, button));
        return text;
    }

    // Declared first and so destroyed last: the server and the dialogs are gone before the folder
    // is removed.
    WexTesting::TemporaryFolder folder;
    WexTesting::LoopbackHttpServer server;
    const platform::crypto::Ed25519PrivateKey key = platform::crypto::Ed25519PrivateKey::generate();
    // 65536 bytes of one letter, not a real archive: the session checks the bytes and does not
    // unpack them.
    const std::string payload = std::string(64 * 1024, 'u');
    std::shared_ptr<Wexlo::UpdateDialogs> dialogs =
        std::make_shared<Wexlo::UpdateDialogs>([](std::string_view) { return true; }, "1.0.0");
};

TEST_F(UpdateSessionOverHttp, TheFeedsVersionShowsOnlyOnceTheDownloadIsVerified) {
    struct Case {
        const char* name;
        std::string version;
        bool validSignature;
    };
    // None of these versions occurs in "1.0.0", the running version the offer may show, so finding
    // one in a dialog means it came from the feed.
    const std::vector<Case> cases{
        {"a bad signature", "9.9", false},
        {"a path for a version", "../../../tmp/x", false},
        {"markup for a version", "<b>9.9</b>", false},
        {"a verified download", "2.0", true},
    };
    server.reply("/files/Wexlo-next.tar.gz", {.body = payload});
    const auto delegate = std::make_shared<SessionDelegate>(server.url("/feed.json"));
    // Build 100 is one below the feed's 101, which makes the item an update. The backend gets only
    // the public half of the key that signs.
    const auto backend = WexSoftwareUpdate::AppcastUpdateBackend::make(
        {.feedSession = std::make_shared<platform::http::Session>(
             platform::http::SessionConfiguration{.maximumBodySize = WexSoftwareUpdate::AppcastFeed::maximumSize}),
         .downloadSession = std::make_shared<platform::http::Session>(),
         .publicKey = key.publicKeyRaw(),
         .downloadsFolder = folder.path() / "Downloads",
         .userInterface = dialogs,
         .standardDefaults = platform::defaults::Defaults::open("standard", folder.path() / "defaults"),
         .buildNumber = 100});
    backend->setDelegate(delegate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so filesLeft() reports this round's files alone.
        std::filesystem::remove_all(folder.path() / "Downloads");
        // A bad signature is well formed, made with the right key and version, but over 65537
        // bytes where 65536 are served. The refusal therefore comes from the content and not from
        // an unreadable signature.
        server.reply("/feed.json", {.body = feed(c.version, signatureOf(c.validSignature ? payload : payload + "x", c.version))});
        // Taken before the check is posted, so the end of this session cannot be missed.
        const int ended = delegate->sessionsEnded;
        platform::dispatch::postToMain([backend] { backend->checkForUpdates(std::any()); });

        const QString offer = clickWhenShown("downloadButton");
        EXPECT_TRUE(offer.contains("A new version of Wexlo is available")) << offer.toStdString();
        EXPECT_FALSE(offer.contains(QString::fromStdString(c.version))) << "unverified: " << offer.toStdString();
        if (c.validSignature) {
            const QString downloaded = clickWhenShown("okButton");
            EXPECT_TRUE(downloaded.contains("Wexlo " + QString::fromStdString(c.version) + " is downloaded")) << downloaded.toStdString();
            // The file is named after the last part of its URL, not after the feed's version.
            EXPECT_EQ(filesLeft(), std::vector<std::string>{"Downloads/Wexlo-next.tar.gz"});
        } else {
            const QString failure = clickWhenShown("okButton");
            EXPECT_TRUE(failure.contains("The downloaded update could not be verified and was deleted.")) << failure.toStdString();
            EXPECT_FALSE(failure.contains(QString::fromStdString(c.version))) << failure.toStdString();
            EXPECT_EQ(filesLeft(), std::vector<std::string>{}) << "nothing of the hostile feed is kept";
        }
        // The next case must not start while this session is still open, and clicking OK does not
        // mean that it has ended.
        ASSERT_TRUE(WexTesting::waitFor([&] { return delegate->sessionsEnded > ended; }, 30s));
    }
}

} // namespace
