/*
 * Keeps keychain items in the desktop's Secret Service through libsecret's blocking calls. Each
 * store operation starts a Deadline, whose timer thread cancels the libsecret calls still running
 * when the wait ends, and passes the query as a borrowed attribute table. Failures come back as a
 * GError, which errorOf() turns into a KeychainError and frees. Adding is a search followed by a
 * store, so it also holds a file lock shared between processes. The store does not override
 * changeCount(), so callers get none and cannot tell from it whether an earlier read still holds.
 */
#include "platform/keychain/Keychain.hpp"

#include "WexBase/UnfairLock.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/FileLock.hpp"
#include "platform/posix/PosixError.hpp"
#include "wexlo/BuildSettings.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <stop_token>
#include <thread>

namespace platform::keychain {

namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

// The schema points into the name's characters, so the name is a static too and is declared first.
// Because the struct starts zeroed, the entry after the third attribute has a null name, which is
// how libsecret finds the end of the list. SECRET_SCHEMA_NONE makes look-ups match the schema name
// as well as the attributes.
const SecretSchema* schema() {
    static const std::string name = std::string(wexlo::build::vendorPrefix) + ".GenericPassword";
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = name.c_str();
        s.flags = SECRET_SCHEMA_NONE;
        const char* names[] = {"service", "account", "accessGroup"};
        for (int i = 0; i < 3; ++i) {
            s.attributes[i].name = names[i];
            s.attributes[i].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        }
        return s;
    }();
    return &value;
}

// A cancellable that cancels itself when the wait is over, so that no call
// can hang on a keyring that prompts or does not answer.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds wait)
        : cancellable_(g_cancellable_new()), timer_([this, wait](std::stop_token stop) {
              WexBase::UnfairUniqueLock lock(mutex_);
              // The predicate is constantly false, so the wait ends only by timeout or by a stop
              // request, and stop_requested() tells the two apart. With a wait of 10 s and a call
              // that returns after 50 ms, the destructor's stop request wakes the thread and
              // nothing is cancelled.
              if (!condition_.wait_for(lock, stop, wait, [] { return false; }) && !stop.stop_requested()) {
                  g_cancellable_cancel(cancellable_);
              }
          }) {}
    ~Deadline() {
        timer_.request_stop();
        // The join must come before the unref: the timer thread may be just cancelling, and it
        // needs the object until it has ended.
        timer_.join();
        g_object_unref(cancellable_);
    }
    // The timer thread holds this object's address, so the object must not be copied.
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    WexBase::UnfairLock mutex_;
    std::condition_variable_any condition_;
    // Declared last so that the thread starts only once the cancellable, the lock and the
    // condition it uses have been constructed.
    std::jthread timer_;
};

// The keychain error of a libsecret error; takes ownership of the error.
// The text says what the user can do of the failures a keyring gives where
// the session has not set it up: a call cut off by the deadline (the keyring
// waits for a password prompt nobody answers) and a locked keyring.
KeychainError errorOf(GError* error) {
    auto code = KeychainError::Code::notAvailable;
    std::string text = error->message ? error->message : "";
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        code = KeychainError::Code::interactionNotAllowed;
        text = "the keyring did not answer in time (it may be waiting for its password): " + text;
    } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        code = KeychainError::Code::interactionNotAllowed;
        text = "the keyring is locked: " + text;
    } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
        // Lets read() and remove() treat an object that does not exist as an ordinary "nothing
        // there". A store can meet the same error for want of a collection, which store() checks
        // for itself.
        code = KeychainError::Code::itemNotFound;
    }
    // The message was copied into text above, so the GError can be freed here. Callers must not
    // touch their pointer afterwards.
    KeychainError result(code, text);
    g_error_free(error);
    return result;
}

KeychainError unavailable(const std::string& what) { return KeychainError(KeychainError::Code::notAvailable, what); }

// The query's attributes, borrowing the texts of the query.
class Attributes {
public:
    // The table is made without destroy functions and holds bare pointers to the query's strings,
    // so the query must outlive this object and stay unchanged. An absent account or access group
    // gets no entry, which makes a search match any value of it.
    explicit Attributes(const ItemQuery& query) : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(query.service.c_str()));
        if (query.account) g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(query.account->c_str()));
        if (query.accessGroup) {
            g_hash_table_insert(table_, const_cast<char*>("accessGroup"), const_cast<char*>(query.accessGroup->c_str()));
        }
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* table() const { return table_; }

private:
    GHashTable* table_;
};

// The length is passed explicitly, so a secret may contain zero bytes. The caller owns the
// returned value and must unref it.
SecretValue* makeValue(const Bytes& secret) {
    return secret_value_new(reinterpret_cast<const gchar*>(secret.data()), static_cast<gssize>(secret.size()),
                            "application/octet-stream");
}

// A search is looser than identity: looking for service "mail" without an account also finds
// "mail" with account "ann". Here an absent attribute must be absent in the found item too, so
// those two are different items. Only the three keys are compared; other attributes on the stored
// item are ignored.
bool sameItem(SecretItem* found, const ItemQuery& item) {
    GHashTable* attributes = secret_item_get_attributes(found);
    auto equal = [&](const char* key, const std::optional<std::string>& expected) {
        const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, key));
        return expected ? (value && *expected == value) : value == nullptr;
    };
    const bool same = equal("service", item.service) && equal("account", item.account) &&
                      equal("accessGroup", item.accessGroup);
    g_hash_table_unref(attributes);
    return same;
}

class SecretServiceStore final : public Store {
public:
    SecretServiceStore(std::chrono::milliseconds wait, std::filesystem::path lockFile)
        : wait_(wait), lockFile_(std::move(lockFile)) {}

    std::optional<Bytes> read(const ItemQuery& query) override {
        Deadline deadline(wait_);
        Attributes attributes(query);
        GError* error = nullptr;
        SecretValue* value =
            secret_password_lookupv_binary_sync(schema(), attributes.table(), deadline.cancellable(), &error);
        if (error) {
            auto failure = errorOf(error);
            // An item that does not exist is an answer of read(), not a failure; other errors are
            // thrown.
            if (failure.code() == KeychainError::Code::itemNotFound) return std::nullopt;
            throw failure;
        }
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The bytes belong to the secret value, so they are copied out before it is released.
        Bytes secret(bytes, bytes + length);
        secret_value_unref(value);
        return secret;
    }

    void update(const ItemQuery& query, const Bytes& secret) override {
        Deadline deadline(wait_);
        GList* items = search(query, deadline);
        // GLib's empty list is a null pointer, so this is the case where the search succeeded but
        // matched nothing.
        if (!items) throw KeychainError(KeychainError::Code::itemNotFound);
        GError* error = nullptr;
        bool failed = false;
        SecretValue* value = makeValue(secret);
        // Stops at the first item that fails; items before it already hold the new secret. One
        // deadline covers the search and all the changes together.
        for (GList* node = items; node && !failed; node = node->next) {
            failed = !secret_item_set_secret_sync(SECRET_ITEM(node->data), value, deadline.cancellable(), &error);
        }
        secret_value_unref(value);
        g_list_free_full(items, g_object_unref);
        // The value and the list are released before anything is thrown. The second check covers a
        // call that reports failure without giving an error.
        if (error) throw errorOf(error);
        if (failed) throw unavailable("the secret was not changed");
    }

    // The search and the store are two calls: the lock makes them one step
    // for every process of the user, so of two adds of one item exactly one
    // stores and the other fails with duplicateItem.
    void add(const ItemQuery& item, const Bytes& secret) override {
        // Taken before the deadline starts, so time spent waiting for another process's add does
        // not use up the wait for the keyring.
        const auto held = lock();
        Deadline deadline(wait_);
        GList* items = search(item, deadline);
        bool duplicate = false;
        // The search also returns items that have attributes the new one lacks, so finding
        // something is not yet a duplicate; sameItem() decides.
        for (GList* node = items; node; node = node->next) duplicate = duplicate || sameItem(SECRET_ITEM(node->data), item);
        g_list_free_full(items, g_object_unref);
        if (duplicate) throw KeychainError(KeychainError::Code::duplicateItem);
        store(item, secret, deadline);
    }

    void replace(const ItemQuery& item, const Bytes& secret) override {
        Deadline deadline(wait_);
        store(item, secret, deadline);
    }

    bool remove(const ItemQuery& query) override {
        Deadline deadline(wait_);
        Attributes attributes(query);
        GError* error = nullptr;
        const gboolean removed = secret_password_clearv_sync(schema(), attributes.table(), deadline.cancellable(), &error);
        if (error) {
            auto failure = errorOf(error);
            // As in read(), a missing object means there was nothing to remove.
            if (failure.code() == KeychainError::Code::itemNotFound) return false;
            throw failure;
        }
        return removed;
    }

    void removeAll() override {
        Deadline deadline(wait_);
        // No attributes: every item stored under our schema's name.
        GHashTable* none = g_hash_table_new(g_str_hash, g_str_equal);
        GError* error = nullptr;
        secret_password_clearv_sync(schema(), none, deadline.cancellable(), &error);
        g_hash_table_unref(none);
        if (error) throw errorOf(error);
    }

    std::string kind() const override { return "secret-service"; }

private:
    posix::FileLock lock() const {
        // The folder belongs to the file store, which may never have been used where a Secret
        // Service runs, so it is created here when needed.
        if (!paths::ensureDirectory(lockFile_.parent_path())) throw unavailable("no folder for the lock file");
        try {
            return posix::FileLock::acquire(lockFile_, posix::LockMode::exclusive);
        } catch (const posix::PosixError& error) {
            throw KeychainError(KeychainError::Code::notAvailable, error.errorDescription());
        }
    }

    // The items the query matches (the caller frees the list).
    GList* search(const ItemQuery& query, const Deadline& deadline) {
        GError* error = nullptr;
        // The session is opened with the service because secrets are transferred to it encrypted
        // under that session.
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error);
        if (!service) throw error ? errorOf(error) : unavailable("no Secret Service");
        Attributes attributes(query);
        // SECRET_SEARCH_ALL is needed because libsecret otherwise returns only the first match,
        // and update() and add() have to see them all. Unlocking may make the keyring prompt; the
        // deadline ends that wait.
        GList* items = secret_service_search_sync(service, schema(), attributes.table(),
                                                  static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                                  deadline.cancellable(), &error);
        g_object_unref(service);
        if (error) {
            g_list_free_full(items, g_object_unref);
            throw errorOf(error);
        }
        return items;
    }

    // Stores in the default collection, replacing the same item.
    void store(const ItemQuery& item, const Bytes& secret, const Deadline& deadline) {
        Attributes attributes(item);
        // Service "mail" with account "ann" gives "mail (ann)". The label is for people looking
        // into their keyring; look-ups go by the attributes.
        const std::string label = item.service + (item.account ? " (" + *item.account + ")" : "");
        SecretValue* value = makeValue(secret);
        GError* error = nullptr;
        const gboolean stored = secret_password_storev_binary_sync(schema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                                                   label.c_str(), value, deadline.cancellable(), &error);
        secret_value_unref(value);
        if (error) {
            auto failure = errorOf(error);
            // A keyring that runs without a login keyring (started on demand
            // in a session that never unlocked one) has no collection to
            // store in, and says only that some object does not exist.
            if (failure.code() != KeychainError::Code::interactionNotAllowed && !hasDefaultCollection(deadline)) {
                throw unavailable("the keyring has no default collection to keep items in (no login keyring is set up "
                                  "and unlocked): " + failure.detail());
            }
            throw failure;
        }
        if (!stored) throw unavailable("the item was not stored");
    }

    // Whether the service's default collection resolves; true when that cannot be told.
    static bool hasDefaultCollection(const Deadline& deadline) {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
        if (!service) {
            if (error) g_error_free(error);
            return true;
        }
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, deadline.cancellable(), &error);
        g_object_unref(service);
        if (error) {
            g_error_free(error);
            return true;
        }
        if (!collection) return false;
        g_object_unref(collection);
        return true;
    }

    std::chrono::milliseconds wait_;
    std::filesystem::path lockFile_;
};

// Whether the bus has the Secret Service running or can start it.
bool secretServiceReachable(std::chrono::milliseconds wait) {
    Deadline deadline(wait);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    if (!bus) {
        if (error) g_error_free(error);
        return false;
    }
    const int timeout = static_cast<int>(wait.count());
    bool reachable = false;
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, timeout, deadline.cancellable(), nullptr);
    if (owned) {
        gboolean value = FALSE;
        g_variant_get(owned, "(b)", &value);
        reachable = value;
        g_variant_unref(owned);
    }
    if (!reachable) {
        GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, timeout,
                                                      deadline.cancellable(), nullptr);
        if (names) {
            GVariantIter* iterator = nullptr;
            const gchar* name = nullptr;
            g_variant_get(names, "(as)", &iterator);
            while (g_variant_iter_loop(iterator, "&s", &name)) reachable = reachable || g_strcmp0(name, kSecretServiceName) == 0;
            g_variant_iter_free(iterator);
            g_variant_unref(names);
        }
    }
    g_object_unref(bus);
    return reachable;
}

} // namespace

std::shared_ptr<Store> makeSecretServiceStore(std::chrono::milliseconds wait) {
    // A null result is what makes defaultStore() fall back to files. The same wait bounds this
    // check as a whole and later each call of the store.
    if (!secretServiceReachable(wait)) return nullptr;
    // The lock file sits in the file store's folder under a name of its own, so it neither
    // competes with that store's lock nor, lacking the .item ending, is taken for an item.
    return std::make_shared<SecretServiceStore>(wait, defaultFileStoreFolder() / ".secret-service.lock");
}

} // namespace platform::keychain
