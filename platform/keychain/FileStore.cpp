#include "platform/keychain/Keychain.hpp"

#include "platform/crypto/Crypto.hpp"
#include "platform/paths/Paths.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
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
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name;
    for (const auto byte : digest) {
        name += kDigits[byte >> 4];
        name += kDigits[byte & 15];
    }
    return name + kSuffix;
}

struct StoredItem {
    ItemQuery item;
    Bytes secret;
};

// The item in a file; nothing when it cannot be read or parsed.
std::optional<StoredItem> load(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + count);
    ::close(fd);
    if (count < 0) return std::nullopt;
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

    Status read(const ItemQuery& query, Bytes& secret) override {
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

    Status update(const ItemQuery& query, const Bytes& secret) override {
        return eachMatch(query, [&](const fs::path&, const ItemQuery& item) { return write(item, secret); });
    }

    Status add(const ItemQuery& item, const Bytes& secret) override {
        Lock lock(*this);
        if (!lock.held()) return kNotAvailable;
        if (load(folder_ / fileName(item))) return kDuplicateItem;
        return write(item, secret);
    }

    Status replace(const ItemQuery& item, const Bytes& secret) override {
        Lock lock(*this);
        if (!lock.held()) return kNotAvailable;
        return write(item, secret);
    }

    Status remove(const ItemQuery& query) override {
        return eachMatch(query, [](const fs::path& file, const ItemQuery&) {
            return ::unlink(file.c_str()) == 0 || errno == ENOENT ? kSuccess : kIOError;
        });
    }

    std::string kind() const override { return "file"; }

private:
    // An exclusive lock on the folder's lock file for one change.
    class Lock {
    public:
        explicit Lock(FileStore& store) {
            if (!store.ready()) return;
            fd_ = ::open((store.folder_ / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
        ~Lock() {
            if (fd_ >= 0) ::close(fd_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        bool held() const { return fd_ >= 0; }

    private:
        int fd_ = -1;
    };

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
        Lock lock(*this);
        if (!lock.held()) return kNotAvailable;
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

    // Writes the item to a temporary file of mode 0600 and renames it over
    // the item's file. Called with the lock held.
    Status write(const ItemQuery& item, const Bytes& secret) {
        nlohmann::json object = attributes(item);
        object["secret"] = nlohmann::json::binary(secret);
        auto bytes = nlohmann::json::to_cbor(object);
        const fs::path target = folder_ / fileName(item);
        std::string temporary = (folder_ / ".write-XXXXXX").string();
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return kIOError;
        bool written = ::fchmod(fd, 0600) == 0;
        for (std::size_t offset = 0; written && offset < bytes.size();) {
            const ssize_t count = ::write(fd, bytes.data() + offset, bytes.size() - offset);
            if (count < 0 && errno == EINTR) continue;
            written = count > 0;
            if (written) offset += static_cast<std::size_t>(count);
        }
        crypto::wipe(bytes.data(), bytes.size());
        written = written && ::fsync(fd) == 0;
        ::close(fd);
        if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return kIOError;
        }
        return kSuccess;
    }

    fs::path folder_;
};

} // namespace

std::shared_ptr<Store> makeFileStore(const fs::path& folder) { return std::make_shared<FileStore>(folder); }

fs::path defaultFileStoreFolder() { return paths::dataDirectory() / "Keychain"; }

} // namespace platform::keychain
