#pragma once

// The iCloud key-value store, in place of the platform's: keys to
// property-list values, synchronize(), and external-change notifications.
//
// LINUX STAND-IN: FileKeyValueStore keeps the values in one binary property
// list in the app group's container ("Library/UbiquitousKeyValueStore.plist",
// written like a defaults suite: atomically, under a file lock, 0600 in a
// 0700 folder). Nothing ever leaves the machine, so it posts no external
// changes of its own; synchronize() rereads the file. Tests use
// InMemoryKeyValueStore, which posts whatever change the test scripts.
//
// NOTIFICATIONS: kDidChangeExternallyNotification on the store's
// notification centre, sender the store itself, with user info
// {kChangeReasonKey: reason number, kChangedKeysKey: [key, ...]}. Observers
// choose the queue they hear it on (the settings store: the main queue).
//
// THREAD SAFETY: every operation may be called from any thread.

#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/SharedInstance.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::cloudkvs {

using WexBase::Value;

inline constexpr const char* kDidChangeExternallyNotification = "NSUbiquitousKeyValueStoreDidChangeExternallyNotification";
inline constexpr const char* kChangeReasonKey = "NSUbiquitousKeyValueStoreChangeReasonKey";
inline constexpr const char* kChangedKeysKey = "NSUbiquitousKeyValueStoreChangedKeysKey";

// The platform's change-reason numbers.
enum class ChangeReason : std::int64_t { serverChange = 0, initialSync = 1, quotaViolation = 2, accountChange = 3 };

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    virtual std::optional<Value> value(const std::string& key) const = 0;
    // Throws ValueFormatError for a value a property list cannot hold; a null
    // value removes the key.
    virtual void setValue(const Value& value, const std::string& key) = 0;
    virtual void removeValue(const std::string& key) = 0;
    // The key's new value from its current one; nullopt removes the key.
    using Modification = std::function<std::optional<Value>(const std::optional<Value>& current)>;
    // A read-modify-write of one key that no other writer of the store (in
    // this process or, for the file store, another) can come between: change
    // gets the stored value (nullopt: none) and what it returns is stored.
    // Returns the value now stored. change runs under the store's locks and
    // must not use the store; what it throws leaves the store unchanged, as
    // does ValueFormatError for a result a property list cannot hold.
    virtual std::optional<Value> modifyValue(const std::string& key, const Modification& change) = 0;
    virtual Value::Dictionary dictionaryRepresentation() const = 0;
    // Whether the store could synchronise.
    [[nodiscard]] virtual bool synchronize() = 0;

    platform::dispatch::NotificationCenter& notificationCenter() const { return center_; }

protected:
    explicit KeyValueStore(platform::dispatch::NotificationCenter& center) : center_(center) {}
    void postExternalChange(std::optional<Value::Dictionary> userInfo) const;

private:
    platform::dispatch::NotificationCenter& center_;
};

// The process's store, made on first use: the file store of the app group's
// container on the default notification centre. Tests override it.
WexBase::SharedInstance<KeyValueStore>& defaultStoreInstance();
inline std::shared_ptr<KeyValueStore> defaultStore() { return defaultStoreInstance().get(); }

class FileKeyValueStore final : public KeyValueStore {
public:
    // The store in "<folder>/UbiquitousKeyValueStore.plist".
    explicit FileKeyValueStore(const std::filesystem::path& folder,
                               platform::dispatch::NotificationCenter& center =
                                   platform::dispatch::NotificationCenter::defaultCenter());
    ~FileKeyValueStore() override;

    std::filesystem::path path() const;
    std::optional<Value> value(const std::string& key) const override;
    void setValue(const Value& value, const std::string& key) override;
    void removeValue(const std::string& key) override;
    std::optional<Value> modifyValue(const std::string& key, const Modification& change) override;
    Value::Dictionary dictionaryRepresentation() const override;
    [[nodiscard]] bool synchronize() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A scriptable store for tests.
class InMemoryKeyValueStore final : public KeyValueStore {
public:
    explicit InMemoryKeyValueStore(platform::dispatch::NotificationCenter& center =
                                       platform::dispatch::NotificationCenter::defaultCenter())
        : KeyValueStore(center) {}

    std::optional<Value> value(const std::string& key) const override;
    void setValue(const Value& value, const std::string& key) override;
    void removeValue(const std::string& key) override;
    std::optional<Value> modifyValue(const std::string& key, const Modification& change) override;
    Value::Dictionary dictionaryRepresentation() const override;
    [[nodiscard]] bool synchronize() override;

    // Posts an external change with this reason number and these keys.
    void postChange(std::int64_t reason, const std::vector<std::string>& keys);
    void postChange(ChangeReason reason, const std::vector<std::string>& keys) {
        postChange(static_cast<std::int64_t>(reason), keys);
    }
    // Posts an external change with any user info (malformed, absent ...).
    void postUserInfo(std::optional<Value::Dictionary> userInfo) { postExternalChange(std::move(userInfo)); }
    // Changes values as a change from another device would, without posting.
    void setRemoteValue(const std::optional<Value>& value, const std::string& key);
    // Swaps the whole contents (another account), without posting.
    void replaceContents(Value::Dictionary contents);
    void setSynchronizeResult(bool result);
    int synchronizeCount() const;

private:
    mutable WexBase::UnfairLock lock_;
    Value::Dictionary contents_ WEX_GUARDED_BY(lock_);
    bool synchronizeResult_ WEX_GUARDED_BY(lock_) = true;
    int synchronizeCount_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace platform::cloudkvs
