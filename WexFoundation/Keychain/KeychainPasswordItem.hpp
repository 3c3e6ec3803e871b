#pragma once

// One generic-password item of the keychain (platform::keychain): read, save
// (update or add), add and delete its secret bytes. Every unexpected keychain
// status is logged once to the shared "KeychainPasswordItem" log and thrown
// as KeychainError; "item not found" is never logged.
//
//   const KeychainPasswordItem item(BuildIdentity::identifier("Settings"), "signing", appGroup);
//   item.saveData(key);
//   const Data stored = item.readData();   // KeychainError::noPassword when absent

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"
#include "platform/keychain/KeychainError.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::keychain {
class Store;
} // namespace platform::keychain

namespace WexFoundation {

class KeychainPasswordItem {
public:
    class KeychainError : public Error {
    public:
        enum class Case { unhandledError, noPassword, unexpectedPasswordData, unexpectedItemData };

        static KeychainError unhandledError(std::int32_t status) { return {Case::unhandledError, status}; }
        // With what the keychain said of the failure.
        static KeychainError unhandledError(std::int32_t status, std::string detail) {
            KeychainError error(Case::unhandledError, status);
            error.detail_ = std::move(detail);
            return error;
        }
        explicit KeychainError(Case errorCase) : KeychainError(errorCase, 0) {}

        Case errorCase() const { return case_; }
        // The keychain status (unhandledError).
        std::int32_t status() const { return status_; }
        // What the keychain said of an unhandled failure (its error's text),
        // for a message that says why; empty when it said nothing.
        const std::string& detail() const { return detail_; }
        // The platform keychain's status number for a failure of the store
        // (-25300 item not found, -25299 duplicate item, ...): the one place
        // that numbers the store's errors.
        static std::int32_t keychainStatus(platform::keychain::KeychainError::Code code);

        friend bool operator==(const KeychainError& a, const KeychainError& b) {
            return a.case_ == b.case_ && a.status_ == b.status_;
        }

    private:
        KeychainError(Case errorCase, std::int32_t status);
        Case case_;
        std::int32_t status_;
        std::string detail_;
    };

    // An absent account matches any account; an absent access group means the
    // item is not in a shared group. The store defaults to the process's
    // keychain (platform::keychain::defaultStore()).
    KeychainPasswordItem(std::string service, std::optional<std::string> account = std::nullopt,
                         std::optional<std::string> accessGroup = std::nullopt,
                         std::shared_ptr<platform::keychain::Store> store = nullptr);

    const std::string& service() const { return service_; }
    const std::optional<std::string>& account() const { return account_; }
    const std::optional<std::string>& accessGroup() const { return accessGroup_; }

    // Throws noPassword when there is no item, unhandledError otherwise.
    Data readData() const;
    // readData() as UTF-8, ill-formed sequences replaced by U+FFFD.
    std::string readPassword() const;
    // Updates the item when it exists, else adds it. Concurrent saves from
    // several processes never fail on each other: the add replaces an item
    // that appeared meanwhile.
    void saveData(const Data& data) const;
    void savePassword(const std::string& password) const;
    // Adds a new item; unhandledError with the duplicate-item status when it exists.
    void addData(const Data& data) const;
    // Removes the item; a missing item is not an error.
    void deleteItem() const;

    friend bool operator==(const KeychainPasswordItem& a, const KeychainPasswordItem& b) {
        return a.service_ == b.service_ && a.account_ == b.account_ && a.accessGroup_ == b.accessGroup_;
    }

private:
    [[noreturn]] void fail(const char* operation, const platform::keychain::KeychainError& error) const;

    std::string service_;
    std::optional<std::string> account_;
    std::optional<std::string> accessGroup_;
    std::shared_ptr<platform::keychain::Store> store_;
};

} // namespace WexFoundation
