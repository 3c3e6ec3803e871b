#include "WexFoundation/Keychain/KeychainPasswordItem.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/LodoFoundation/UTF8.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/keychain/Keychain.hpp"

namespace WexFoundation {

namespace keychain = platform::keychain;

namespace {

// The shared logger of all keychain items of the process.
const DiskLog& logger() {
    static const DiskLog log(BuildIdentity::identifier("WexFoundation"), "KeychainPasswordItem");
    return log;
}

const char* caseName(KeychainPasswordItem::KeychainError::Case errorCase) {
    using Case = KeychainPasswordItem::KeychainError::Case;
    switch (errorCase) {
    case Case::unhandledError: return "unhandledError";
    case Case::noPassword: return "noPassword";
    case Case::unexpectedPasswordData: return "unexpectedPasswordData";
    case Case::unexpectedItemData: return "unexpectedItemData";
    }
    return "";
}

} // namespace

std::int32_t KeychainPasswordItem::KeychainError::keychainStatus(platform::keychain::KeychainError::Code code) {
    // The platform keychain's numbers, which log lines and errors show.
    using Code = keychain::KeychainError::Code;
    switch (code) {
    case Code::itemNotFound: return -25300;
    case Code::duplicateItem: return -25299;
    case Code::notAvailable: return -25291;
    case Code::interactionNotAllowed: return -25308;
    case Code::ioError: return -36;
    }
    return -25291;
}

KeychainPasswordItem::KeychainError::KeychainError(Case errorCase, std::int32_t status)
    : Error(errorCase == Case::unhandledError ? std::string(caseName(errorCase)) + "(" + std::to_string(status) + ")"
                                              : std::string(caseName(errorCase))),
      case_(errorCase), status_(status) {}

KeychainPasswordItem::KeychainPasswordItem(std::string service, std::optional<std::string> account,
                                           std::optional<std::string> accessGroup,
                                           std::shared_ptr<keychain::Store> store)
    : service_(std::move(service)), account_(std::move(account)), accessGroup_(std::move(accessGroup)),
      store_(store ? std::move(store) : keychain::defaultStore()) {}

void KeychainPasswordItem::fail(const char* operation, const keychain::KeychainError& error) const {
    const std::int32_t status = KeychainError::keychainStatus(error.code());
    logger().errorLog(std::string(operation) + " failed: OSStatus=" + std::to_string(status) +
             ", dataProtection=" + (accessGroup_ ? "true" : "false"));
    throw KeychainError::unhandledError(status, error.detail().empty() ? error.errorDescription() : error.detail());
}

Data KeychainPasswordItem::readData() const {
    std::optional<Data> data;
    try {
        data = store_->read({service_, account_, accessGroup_});
    } catch (const keychain::KeychainError& error) {
        fail("SecItemCopyMatching", error);
    }
    if (!data) throw KeychainError(KeychainError::Case::noPassword);
    return std::move(*data);
}

std::string KeychainPasswordItem::readPassword() const { return LodoFoundation::repairingUTF8(readData()); }

void KeychainPasswordItem::saveData(const Data& data) const {
    try {
        readData();
    } catch (const KeychainError& error) {
        if (error.errorCase() != KeychainError::Case::noPassword) throw;
        // Add, or replace the item another process added in the meantime.
        try {
            store_->replace({service_, account_, accessGroup_}, data);
        } catch (const keychain::KeychainError& failure) {
            fail("SecItemAdd", failure);
        }
        return;
    }
    try {
        store_->update({service_, account_, accessGroup_}, data);
    } catch (const keychain::KeychainError& error) {
        fail("SecItemUpdate", error);
    }
}

void KeychainPasswordItem::savePassword(const std::string& password) const { saveData(Data(password.begin(), password.end())); }

void KeychainPasswordItem::addData(const Data& data) const {
    try {
        store_->add({service_, account_, accessGroup_}, data);
    } catch (const keychain::KeychainError& error) {
        fail("SecItemAdd", error);
    }
}

void KeychainPasswordItem::deleteItem() const {
    try {
        (void)store_->remove({service_, account_, accessGroup_});
    } catch (const keychain::KeychainError& error) {
        fail("SecItemDelete", error);
    }
}

} // namespace WexFoundation
