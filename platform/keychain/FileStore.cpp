#include "platform/keychain/Keychain.hpp"

#include "WexBase/Hex.hpp"
#include "WexBase/UnfairLock.hpp"

#include "platform/crypto/Crypto.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/FileLock.hpp"
#include "platform/posix/PosixError.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::keychain {

namespace {

constexpr const char* kSuffix = ".item";
constexpr const char* kLockName = ".lock";
// The change count: the first bytes of the lock file.
constexpr off_t kCounterSize = sizeof(std::uint64_t);

bool matches(const ItemQuery& query, const ItemQuery& item) {
    return query.service == item.service && (!query.account || query.account == item.account) &&
           (!query.accessGroup || query.accessGroup == item.accessGroup);
}

nlohmann::json attributes(const ItemQuery& item) {
    nlohmann::json object = {{"service", item.service}};
    if (item.account) object["account"] = *item.account;
    if (item.accessGroup) object["accessGroup"] = *item.accessGroup;
    return object;
}

// An item's file is named after the digest of its attributes, so the same
// item always lands in the same file.
std::string fileName(const ItemQuery& item) {
    const std::string key = attributes(item).dump();
    const auto digest = crypto::sha256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    std::string name;
    for (const auto byte : digest) WexBase::appendHexByte(name, byte);
    return name + kSuffix;
}

struct StoredItem {
    ItemQuery item;
    Bytes secret;
};

// The item in a file; nothing when it cannot be read or parsed.
std::optional<StoredItem> load(const fs::path& file) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = posix::FileDescriptor::open(file, O_RDONLY | O_NOFOLLOW).readAll();
    } catch (const posix::PosixError&) {
        return std::nullopt;
    }
    try {
        const auto object = nlohmann::json::from_cbor(bytes);
        StoredItem stored;
        stored.item.service = object.at("service").get<std::string>();
        if (object.contains("account")) stored.item.account = object.at("account").get<std::string>();
        if (object.contains("accessGroup")) stored.item.accessGroup = object.at("accessGroup").get<std::string>();
        stored.secret = object.at("secret").get_binary();
        crypto::wipe(bytes.data(), bytes.size());
        return stored;
    } catch (const nlohmann::json::exception&) {
        crypto::wipe(bytes.data(), bytes.size());
        return std::nullopt;
    }
}

class FileStore final : public Store {
public:
    explicit FileStore(fs::path folder) : folder_(std::move(folder)) {}
    ~FileStore() override {
        if (auto* mapped = counter_.load()) ::munmap(mapped, kCounterSize);
    }
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    std::optional<Bytes> read(const ItemQuery& query) override {
        if (!ready()) throw KeychainError(KeychainError::Code::notAvailable, "the folder " + folder_.string());
        // The exact item first, then any other match in a stable order.
        if (auto exact = load(folder_ / fileName(query)); exact && matches(query, exact->item)) {
            return std::move(exact->secret);
        }
        for (const auto& file : itemFiles()) {
            if (auto stored = load(file); stored && matches(query, stored->item)) return std::move(stored->secret);
        }
        return std::nullopt;
    }

    void update(const ItemQuery& query, const Bytes& secret) override {
        if (!eachMatch(query, [&](const fs::path&, const ItemQuery& item) { write(item, secret); })) {
            throw KeychainError(KeychainError::Code::itemNotFound);
        }
    }

    void add(const ItemQuery& item, const Bytes& secret) override {
        const auto held = lock();
        if (load(folder_ / fileName(item))) throw KeychainError(KeychainError::Code::duplicateItem);
        write(item, secret);
    }

    void replace(const ItemQuery& item, const Bytes& secret) override {
        const auto held = lock();
        write(item, secret);
    }

    bool remove(const ItemQuery& query) override {
        return eachMatch(query, [this](const fs::path& file, const ItemQuery&) {
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                throw KeychainError(KeychainError::Code::ioError, "cannot remove " + file.string());
            }
            countChange();
        });
    }

    // Removes what it can; a file that stays fails the call after the others went.
    void removeAll() override {
        if (!std::filesystem::is_directory(folder_)) return;
        const auto held = lock();
        bool removed = false;
        bool failed = false;
        for (const auto& file : itemFiles()) {
            if (::unlink(file.c_str()) == 0) {
                removed = true;
            } else if (errno != ENOENT) {
                failed = true;
            }
        }
        // Other processes keep what they read while the count stays.
        if (removed) countChange();
        if (failed) throw KeychainError(KeychainError::Code::ioError, "cannot remove every item of " + folder_.string());
    }

    std::string kind() const override { return "file"; }

    std::optional<std::uint64_t> changeCount() override {
        auto* count = counter();
        if (!count) return std::nullopt;
        return std::atomic_ref<std::uint64_t>(*count).load(std::memory_order_acquire);
    }

private:
    // An exclusive lock on the folder's lock file for one change; notAvailable
    // when the folder or the lock is not available.
    posix::FileLock lock() {
        if (!ready()) throw KeychainError(KeychainError::Code::notAvailable, "the folder " + folder_.string());
        try {
            return posix::FileLock::acquire(folder_ / kLockName, posix::LockMode::exclusive);
        } catch (const posix::PosixError& error) {
            throw KeychainError(KeychainError::Code::notAvailable, error.errorDescription());
        }
    }

    // Creates the folder with mode 0700 and narrows an existing one.
    bool ready() {
        std::string error;
        if (!paths::ensureDirectory(folder_, &error)) return false;
        struct stat info {};
        if (::lstat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        if ((info.st_mode & 0077) != 0 && ::chmod(folder_.c_str(), 0700) != 0) return false;
        return true;
    }

    // Calls change for every item the query matches, under the lock; a
    // failing change ends the call. False when nothing matches.
    template <typename Change>
    bool eachMatch(const ItemQuery& query, Change change) {
        const auto held = lock();
        bool found = false;
        for (const auto& file : itemFiles()) {
            const auto stored = load(file);
            if (!stored || !matches(query, stored->item)) continue;
            found = true;
            change(file, stored->item);
        }
        return found;
    }

    // The change count mapped from the lock file (made long enough when
    // shorter; nothing ever shortens it); null when it cannot be mapped.
    std::uint64_t* counter() {
        if (auto* mapped = counter_.load(std::memory_order_acquire)) return mapped;
        WexBase::UnfairLockGuard guard(counterLock_);
        if (auto* mapped = counter_.load()) return mapped;
        if (!ready()) return nullptr;
        try {
            const auto file = posix::FileDescriptor::open(folder_ / kLockName, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
            struct stat info {};
            if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
            // Lengthening to the same size changes no byte, so racing processes agree.
            if (info.st_size < kCounterSize && ::ftruncate(file.get(), kCounterSize) != 0) return nullptr;
            void* address = ::mmap(nullptr, kCounterSize, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
            if (address == MAP_FAILED) return nullptr;
            counter_.store(static_cast<std::uint64_t*>(address), std::memory_order_release);
            return static_cast<std::uint64_t*>(address);
        } catch (const posix::PosixError&) {
            return nullptr;
        }
    }

    // Moves the change count on after a change (under the lock), before the
    // change's call returns; ioError when there is no count to move.
    void countChange() {
        auto* count = counter();
        if (!count) throw KeychainError(KeychainError::Code::ioError, "no change count in " + folder_.string());
        std::atomic_ref<std::uint64_t>(*count).fetch_add(1, std::memory_order_acq_rel);
    }

    std::vector<fs::path> itemFiles() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() == kSuffix) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Replaces the item's file atomically (mode 0600) and counts the change.
    // Called with the lock held. A store that cannot count changes refuses
    // them: other processes could keep an outdated item.
    void write(const ItemQuery& item, const Bytes& secret) {
        if (!counter()) throw KeychainError(KeychainError::Code::ioError, "no change count in " + folder_.string());
        nlohmann::json object = attributes(item);
        object["secret"] = nlohmann::json::binary(secret);
        auto bytes = nlohmann::json::to_cbor(object);
        try {
            posix::AtomicFile::replace(folder_ / fileName(item), bytes, 0600);
        } catch (const posix::PosixError& error) {
            crypto::wipe(bytes.data(), bytes.size());
            throw KeychainError(KeychainError::Code::ioError, error.errorDescription());
        }
        crypto::wipe(bytes.data(), bytes.size());
        countChange();
    }

    fs::path folder_;
    WexBase::UnfairLock counterLock_; // taken only until the count is mapped
    std::atomic<std::uint64_t*> counter_{nullptr};
};

} // namespace

std::shared_ptr<Store> makeFileStore(const fs::path& folder) { return std::make_shared<FileStore>(folder); }

fs::path defaultFileStoreFolder() { return paths::dataDirectory() / "Keychain"; }

} // namespace platform::keychain
