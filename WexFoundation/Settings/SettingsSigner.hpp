#pragma once

// The signatures of secure settings keys: Ed25519 over the key's raw name,
// ":", the value's text (settingsValueDescription) and a per-key nonce of 32
// random bytes. The private key (its raw 32 bytes) and the nonces are
// keychain items of the app group, so every process of the group signs and
// verifies with the same key.
//
// - The private key is read once per signer and kept. A new one is made only
//   when the item is absent; an item that is not a key is deleted and
//   replaced (logged); any other keychain error fails the operation and
//   leaves the stored key alone.
// - sign() makes a new nonce for every signature; when the key, the nonce or
//   the signature cannot be made or stored it throws, and the caller stores
//   nothing.
// - Writers and readers of secure values hold lock() (a file lock shared by
//   every process) around signing or verifying and the store's own reads and
//   writes of the value and its signature.
// - Keys, nonces and signatures never reach a log line.

#include "WexFoundation/Base.hpp"

#include "platform/crypto/Ed25519.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/FileLock.hpp"

#include "WexBase/UnfairLock.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::keychain {
class Store;
}

namespace WexFoundation {

class SettingsSigner {
public:
    // keychain: nullptr for the process's keychain.
    SettingsSigner(std::shared_ptr<platform::keychain::Store> keychain, std::filesystem::path lockPath,
                   const platform::log::Logger& log);

    // The cross-process lock of secure values, held while the guard lives.
    // A thread that holds it already gets an empty guard (its own writes come
    // back to it as changes while it holds the lock).
    class [[nodiscard]] Guard {
    public:
        explicit Guard(std::optional<platform::posix::FileLock> lock);
        ~Guard();
        Guard(Guard&&) = delete;
        Guard& operator=(Guard&&) = delete;

    private:
        std::optional<platform::posix::FileLock> lock_;
    };
    // Waits for the lock. Throws PosixError.
    std::unique_ptr<Guard> lock() const;

    // The 64-byte signature of the value text for the key, under a new nonce.
    // Throws (KeychainError, CryptoError ...) when it cannot be made or stored.
    Data sign(const std::string& rawKey, const std::string& valueDescription);
    // Whether the signature verifies for the key's current nonce; logs why not.
    [[nodiscard]] bool verify(const std::optional<Data>& signature, const std::string& rawKey, const std::string& valueDescription);

    // The signed message without the nonce: UTF-8 "<rawKey>:<valueDescription>".
    static Data signingMessage(const std::string& rawKey, const std::string& valueDescription);

private:
    platform::crypto::Ed25519PrivateKey signingPrivateKey();

    std::shared_ptr<platform::keychain::Store> keychain_;
    std::filesystem::path lockPath_;
    const platform::log::Logger& log_;
    WexBase::UnfairLock keyLock_;
    std::optional<platform::crypto::Ed25519PrivateKey> key_ WEX_GUARDED_BY(keyLock_);
};

} // namespace WexFoundation
