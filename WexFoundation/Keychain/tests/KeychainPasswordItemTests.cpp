#include "WexFoundation/Keychain/KernelError.hpp"
#include "WexFoundation/Keychain/KeychainPasswordItem.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"
#include "platform/keychain/Keychain.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace WexTesting;

using namespace WexFoundation;
using KeychainError = KeychainPasswordItem::KeychainError;

namespace {

// Keychain items in the file store below a temporary WEXLO_HOME.
class KeychainPasswordItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("WEXLO_HOME", home_.path().string());
        store_ = platform::keychain::makeFileStore(platform::keychain::defaultFileStoreFolder());
    }

    KeychainPasswordItem item(std::optional<std::string> account = "alice",
                              std::optional<std::string> group = std::nullopt) const {
        return KeychainPasswordItem("org.wexlo.tests", std::move(account), std::move(group), store_);
    }

    static KeychainError errorOf(const std::function<void()>& body) {
        try {
            body();
        } catch (const KeychainError& error) {
            return error;
        }
        ADD_FAILURE() << "no KeychainError";
        return KeychainError(KeychainError::Case::unexpectedItemData);
    }

    TemporaryFolder home_;
    ScopedEnvironment environment_;
    std::shared_ptr<platform::keychain::Store> store_;
    LogRecorder log_{"KeychainPasswordItem"};
};

} // namespace

TEST_F(KeychainPasswordItemTest, SaveAddsThenUpdatesAndDeleteIsIdempotent) {
    EXPECT_EQ(errorOf([&] { item().readData(); }), KeychainError(KeychainError::Case::noPassword));
    item().saveData({1, 2, 3});
    item().saveData({4, 5});
    EXPECT_EQ(item().readData(), (Data{4, 5}));
    // An item without account finds alice's item and updates it.
    item(std::nullopt).savePassword("p\xC3\xA4ss");
    EXPECT_EQ(item().readPassword(), "p\xC3\xA4ss");

    EXPECT_TRUE(log_.lines().empty()) << "a missing item is never logged";

    EXPECT_EQ(errorOf([&] { item().addData({9}); }), KeychainError::unhandledError(-25299));
    item("carol", "G").addData({9});
    EXPECT_EQ(errorOf([&] { item("carol", "G").addData({9}); }), KeychainError::unhandledError(-25299));
    const auto lines = log_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("SecItemAdd failed: OSStatus=-25299, dataProtection=false"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("dataProtection=true"), std::string::npos) << lines[1];
    item().deleteItem();
    item().deleteItem();
    EXPECT_EQ(errorOf([&] { item().readData(); }), KeychainError(KeychainError::Case::noPassword));

    // The secret lives in the private folder below WEXLO_HOME.
    const auto folder = home_.path() / "data/Keychain";
    item("bob", "T.group.org.wexlo.Wexlo").addData({7});
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(item("bob", "T.group.org.wexlo.Wexlo").readData(), (Data{7}));
    EXPECT_EQ(errorOf([&] { item("bob", "other.group").readData(); }), KeychainError(KeychainError::Case::noPassword));
}

TEST_F(KeychainPasswordItemTest, PasswordsWithBrokenUTF8ReadWithReplacementCharacters) {
    item().saveData({'o', 'k', 0xff, 'x', 0xc3});
    EXPECT_EQ(item().readPassword(), "ok\xEF\xBF\xBDx\xEF\xBF\xBD");
}

namespace {

// A store every call of which fails with one code.
class FailingStore final : public platform::keychain::Store {
public:
    explicit FailingStore(platform::keychain::KeychainError::Code code) : code_(code) {}
    std::optional<platform::keychain::Bytes> read(const platform::keychain::ItemQuery&) override { fail(); }
    void update(const platform::keychain::ItemQuery&, const platform::keychain::Bytes&) override { fail(); }
    void add(const platform::keychain::ItemQuery&, const platform::keychain::Bytes&) override { fail(); }
    void replace(const platform::keychain::ItemQuery&, const platform::keychain::Bytes&) override { fail(); }
    bool remove(const platform::keychain::ItemQuery&) override { fail(); }
    void removeAll() override { fail(); }
    std::string kind() const override { return "failing"; }

private:
    [[noreturn]] void fail() const { throw platform::keychain::KeychainError(code_, "the store refused"); }
    platform::keychain::KeychainError::Code code_;
};

} // namespace

// A failure of the store reaches the item's caller as unhandledError with the
// keychain's number for it and the store's words (for a message that says
// why), and its log line names the call and the number.
TEST_F(KeychainPasswordItemTest, StoreFailuresBecomeUnhandledErrorsWithTheKeychainNumber) {
    using Code = platform::keychain::KeychainError::Code;
    const struct {
        Code code;
        std::int32_t status;
    } codes[] = {
        {Code::itemNotFound, -25300},      {Code::duplicateItem, -25299}, {Code::notAvailable, -25291},
        {Code::interactionNotAllowed, -25308}, {Code::ioError, -36},
    };
    const struct {
        const char* call;
        std::function<void(const KeychainPasswordItem&)> run;
    } calls[] = {
        {"SecItemCopyMatching", [](const KeychainPasswordItem& item) { (void)item.readData(); }},
        {"SecItemAdd", [](const KeychainPasswordItem& item) { item.addData({1}); }},
        {"SecItemDelete", [](const KeychainPasswordItem& item) { item.deleteItem(); }},
    };
    for (const auto& [code, status] : codes) {
        const KeychainPasswordItem failing("org.wexlo.tests", "alice", std::nullopt, std::make_shared<FailingStore>(code));
        SCOPED_TRACE(status);
        for (const auto& entry : calls) {
            LogRecorder log{"KeychainPasswordItem"};
            const auto error = errorOf([&] { entry.run(failing); });
            EXPECT_EQ(error, KeychainError::unhandledError(status)) << entry.call;
            EXPECT_EQ(error.detail(), "the store refused") << entry.call;
            const auto lines = log.lines();
            ASSERT_EQ(lines.size(), 1u) << entry.call;
            EXPECT_NE(lines[0].find(std::string(entry.call) + " failed: OSStatus=" + std::to_string(status)),
                      std::string::npos)
                << lines[0];
        }
    }
}

TEST(KernelError, NamesAndDescriptions) {
    EXPECT_EQ(KernelError(0).name(), "KERN_SUCCESS");
    EXPECT_EQ(KernelError(49).name(), "KERN_OPERATION_TIMED_OUT");
    EXPECT_EQ(KernelError(56).name(), "KERN_NOT_FOUND");
    EXPECT_EQ(KernelError(57).name(), "UNKNOWN");
    EXPECT_EQ(KernelError(-1).name(), "UNKNOWN");
    KernelError error(5);
    EXPECT_EQ(error.errorDescription(), "KERN_FAILURE (5)");
    EXPECT_EQ(error.debugDescription(), "KERN_FAILURE (5)");
    error.setCode(7);
    EXPECT_EQ(error.description(), "KERN_FAILURE (7)");
}
