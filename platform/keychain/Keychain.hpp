#pragma once

// Generic-password items in place of the platform keychain.
//
// An item is named by a service, an optional account and an optional access
// group, and holds secret bytes. In a query an absent account or access
// group matches any value; when an item is written, absent attributes are
// simply not stored, and two items are the same item when all three
// attributes are equal.
//
// Two stores:
//  - SecretServiceStore: the desktop's Secret Service (gnome-keyring, KWallet)
//    through libsecret, in its default collection. Every call has a bounded
//    wait: a keyring that wants to prompt or does not answer fails with
//    interactionNotAllowed instead of hanging.
//  - FileStore: where no Secret Service runs (headless machines, CI), one
//    file per item, mode 0600, in a folder of mode 0700. Writes go to a
//    temporary file renamed into place under a lock, so processes never see
//    half-written items or lose each other's updates. Its change count lives
//    in the lock file, mapped into every process that uses the folder, so
//    reading it costs no system call.
// defaultStore() picks one once per process and logs one warning when it
// falls back to files.
//
// A failed call throws KeychainError (KeychainError.hpp); an item that is not
// there is an ordinary answer of read() and remove(), not a failure.

#include "platform/keychain/KeychainError.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::keychain {

using Bytes = std::vector<std::uint8_t>;

struct ItemQuery {
    std::string service;
    std::optional<std::string> account;
    std::optional<std::string> accessGroup;
    friend bool operator==(const ItemQuery&, const ItemQuery&) = default;
};

class Store {
public:
    virtual ~Store() = default;

    // The secret of the first item the query matches; none when nothing matches.
    virtual std::optional<Bytes> read(const ItemQuery& query) = 0;
    // Sets the secret of every matching item; itemNotFound when none.
    virtual void update(const ItemQuery& query, const Bytes& secret) = 0;
    // Adds the item; duplicateItem when the same item exists.
    virtual void add(const ItemQuery& item, const Bytes& secret) = 0;
    // Adds the item or overwrites the same item, in one step.
    virtual void replace(const ItemQuery& item, const Bytes& secret) = 0;
    // Removes every matching item; false when none matched.
    virtual bool remove(const ItemQuery& query) = 0;
    // Removes every item of this system from the store (the Secret Service's
    // items of our schema, every item file of the file store); files are
    // deleted, never moved aside. Having none to remove is no failure.
    virtual void removeAll() = 0;

    // "secret-service" or "file", for log lines.
    virtual std::string kind() const = 0;

    // A count that moves on with every change made to the store's items
    // through this layer, by any process, before the change's call returns;
    // none when the store cannot tell. While it stays the same, what a read
    // returned is still what the store holds, so a caller may keep it.
    virtual std::optional<std::uint64_t> changeCount() { return std::nullopt; }
};

// Items as files in the folder (created with mode 0700 when missing).
std::shared_ptr<Store> makeFileStore(const std::filesystem::path& folder);
// The folder of the default file store: <data>/Keychain.
std::filesystem::path defaultFileStoreFolder();

// The Secret Service of the session bus, or nullptr when none runs or can be
// started there. The wait bounds each call. add() holds a file lock
// (<data>/Keychain/.secret-service.lock) around its search and store, so of
// concurrent adds of one item, from any process, one stores.
std::shared_ptr<Store> makeSecretServiceStore(std::chrono::milliseconds wait = std::chrono::seconds(10));

// The Secret Service when one is reachable, else the file store; chosen on
// first use and kept for the process.
std::shared_ptr<Store> defaultStore();

} // namespace platform::keychain
