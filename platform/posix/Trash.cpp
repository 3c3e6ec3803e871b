#include "platform/posix/Trash.hpp"

#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"

#include "WexBase/PercentEncoding.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::posix {

namespace {

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool sameFileSystem(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::lstat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

} // namespace

fs::path homeTrashFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/') return fs::path(dataHome) / "Trash";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".local/share/Trash";
}

bool moveToTrash(const fs::path& item, const fs::path& trash) {
    const fs::path root = trash.empty() ? homeTrashFolder() : trash;
    const fs::path files = root / "files";
    const fs::path info = root / "info";
    std::error_code error;
    const fs::path original = fs::absolute(item, error).lexically_normal();
    if (error || !fs::exists(fs::symlink_status(original, error))) return false;
    for (const auto& folder : {root, files, info}) {
        if (!fs::exists(folder, error)) {
            fs::create_directories(folder, error);
            fs::permissions(folder, fs::perms::owner_all, error);
        }
    }
    if (!sameFileSystem(original, files)) return false;

    const std::string base = original.filename().string();
    for (int attempt = 1; attempt < 10'000; ++attempt) {
        const std::string name = attempt == 1 ? base : base + " " + std::to_string(attempt);
        const fs::path record = info / (name + ".trashinfo");
        FileDescriptor file;
        try {
            file = FileDescriptor::open(record, O_WRONLY | O_CREAT | O_EXCL, 0600);
        } catch (const PosixError& failure) {
            if (failure.code() == EEXIST) continue;
            return false;
        }
        if (fs::exists(fs::symlink_status(files / name, error))) {
            fs::remove(record, error);
            continue;
        }
        const std::string text =
            "[Trash Info]\nPath=" + WexBase::percentEncoded(original.string(), WexBase::PercentEncoding::filePath) + "\nDeletionDate=" + deletionDate() + "\n";
        try {
            file.writeAll(std::string_view(text));
        } catch (const PosixError&) {
            fs::remove(record, error);
            return false;
        }
        if (::rename(original.c_str(), (files / name).c_str()) != 0) {
            fs::remove(record, error);
            return false;
        }
        return true;
    }
    return false;
}

} // namespace platform::posix
