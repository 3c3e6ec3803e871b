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

KeychainPasswordItem::KeychainError::KeychainError(Case errorCase, std::int32_t status)
    : Error(errorCase == Case::unhandledError ? std::string(caseName(errorCase)) + "(" + std::to_string(status) + ")"
                                              : std::string(caseName(errorCase))),
      case_(errorCase), status_(status) {}

KeychainPasswordItem::KeychainPasswordItem(std::string service, std::optional<std::string> account,
                                           std::optional<std::string> accessGroup,
                                           std::shared_ptr<keychain::Store> store)
    : service_(std::move(service)), account_(std::move(account)), accessGroup_(std::move(accessGroup)),
      store_(store ? std::move(store) : keychain::defaultStore()) {}

void KeychainPasswordItem::fail(const char* operation, std::int32_t status) const {
    logger().errorLog(std::string(operation) + " failed: OSStatus=" + std::to_string(status) +
             ", dataProtection=" + (accessGroup_ ? "true" : "false"));
    throw KeychainError::unhandledError(status);
}

Data KeychainPasswordItem::readData() const {
    Data data;
    const auto status = store_->read({service_, account_, accessGroup_}, data);
    if (status == keychain::kItemNotFound) throw KeychainError(KeychainError::Case::noPassword);
    if (status != keychain::kSuccess) fail("SecItemCopyMatching", status);
    return data;
}

std::string KeychainPasswordItem::readPassword() const { return LodoFoundation::repairingUTF8(readData()); }

void KeychainPasswordItem::saveData(const Data& data) const {
    try {
        readData();
    } catch (const KeychainError& error) {
        if (error.errorCase() != KeychainError::Case::noPassword) throw;
        // Add, or replace the item another process added in the meantime.
        if (const auto status = store_->replace({service_, account_, accessGroup_}, data); status != keychain::kSuccess) {
            fail("SecItemAdd", status);
        }
        return;
    }
    if (const auto status = store_->update({service_, account_, accessGroup_}, data); status != keychain::kSuccess) {
        fail("SecItemUpdate", status);
    }
}

void KeychainPasswordItem::savePassword(const std::string& password) const { saveData(Data(password.begin(), password.end())); }

void KeychainPasswordItem::addData(const Data& data) const {
    if (const auto status = store_->add({service_, account_, accessGroup_}, data); status != keychain::kSuccess) {
        fail("SecItemAdd", status);
    }
}

void KeychainPasswordItem::deleteItem() const {
    const auto status = store_->remove({service_, account_, accessGroup_});
    if (status != keychain::kSuccess && status != keychain::kItemNotFound) fail("SecItemDelete", status);
}

} // namespace WexFoundation
