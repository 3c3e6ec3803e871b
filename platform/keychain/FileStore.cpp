#include "platform/keychain/Keychain.hpp"

#include "WexBase/Hex.hpp"

#include "platform/crypto/Crypto.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/FileLock.hpp"
#include "platform/posix/PosixError.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::keychain {

namespace {

constexpr const char* kSuffix = ".item";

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

    [[nodiscard]] Status read(const ItemQuery& query, Bytes& secret) override {
        if (!ready()) return kNotAvailable;
        // The exact item first, then any other match in a stable order.
        if (auto exact = load(folder_ / fileName(query)); exact && matches(query, exact->item)) {
            secret = std::move(exact->secret);
            return kSuccess;
        }
        for (const auto& file : itemFiles()) {
            if (auto stored = load(file); stored && matches(query, stored->item)) {
                secret = std::move(stored->secret);
                return kSuccess;
            }
        }
        return kItemNotFound;
    }

    [[nodiscard]] Status update(const ItemQuery& query, const Bytes& secret) override {
        return eachMatch(query, [&](const fs::path&, const ItemQuery& item) { return write(item, secret); });
    }

    [[nodiscard]] Status add(const ItemQuery& item, const Bytes& secret) override {
        const auto held = lock();
        if (!held) return kNotAvailable;
        if (load(folder_ / fileName(item))) return kDuplicateItem;
        return write(item, secret);
    }

    [[nodiscard]] Status replace(const ItemQuery& item, const Bytes& secret) override {
        const auto held = lock();
        if (!held) return kNotAvailable;
        return write(item, secret);
    }

    [[nodiscard]] Status remove(const ItemQuery& query) override {
        return eachMatch(query, [](const fs::path& file, const ItemQuery&) {
            return ::unlink(file.c_str()) == 0 || errno == ENOENT ? kSuccess : kIOError;
        });
    }

    [[nodiscard]] Status removeAll() override {
        if (!std::filesystem::is_directory(folder_)) return kSuccess;
        const auto held = lock();
        if (!held) return kNotAvailable;
        Status status = kSuccess;
        for (const auto& file : itemFiles()) {
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) status = kIOError;
        }
        return status;
    }

    std::string kind() const override { return "file"; }

private:
    // An exclusive lock on the folder's lock file for one change; nothing
    // when the folder or the lock is not available.
    std::optional<posix::FileLock> lock() {
        if (!ready()) return std::nullopt;
        try {
            return posix::FileLock::acquire(folder_ / ".lock", posix::LockMode::exclusive);
        } catch (const posix::PosixError&) {
            return std::nullopt;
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

    // Calls change for every item the query matches, under the lock; stops at
    // the first failure. kItemNotFound when nothing matches.
    template <typename Change>
    Status eachMatch(const ItemQuery& query, Change change) {
        const auto held = lock();
        if (!held) return kNotAvailable;
        bool found = false;
        for (const auto& file : itemFiles()) {
            const auto stored = load(file);
            if (!stored || !matches(query, stored->item)) continue;
            found = true;
            if (const Status status = change(file, stored->item); status != kSuccess) return status;
        }
        return found ? kSuccess : kItemNotFound;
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

    // Replaces the item's file atomically (mode 0600). Called with the lock
    // held.
    Status write(const ItemQuery& item, const Bytes& secret) {
        nlohmann::json object = attributes(item);
        object["secret"] = nlohmann::json::binary(secret);
        auto bytes = nlohmann::json::to_cbor(object);
        Status status = kSuccess;
        try {
            posix::AtomicFile::replace(folder_ / fileName(item), bytes, 0600);
        } catch (const posix::PosixError&) {
            status = kIOError;
        }
        crypto::wipe(bytes.data(), bytes.size());
        return status;
    }

    fs::path folder_;
};

} // namespace

std::shared_ptr<Store> makeFileStore(const fs::path& folder) { return std::make_shared<FileStore>(folder); }

fs::path defaultFileStoreFolder() { return paths::dataDirectory() / "Keychain"; }

} // namespace platform::keychain
