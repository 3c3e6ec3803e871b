#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/Path.hpp"

#include "WexFoundation/LodoFoundation/HexString.hpp"
#include "WexFoundation/LodoFoundation/SystemError.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/FileSystem.hpp"
#include "platform/posix/PosixError.hpp"

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>

using WexBase::hexDigitValue;

namespace fs = std::filesystem;

namespace LodoFoundation {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool isStandardStream(const std::string& text) { return trimmed(text) == "-"; }

std::string joinComponents(const std::vector<std::string>& components, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& component = components[i];
        if (!out.empty() && out.back() != '/') out += '/';
        out += component;
    }
    return out;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The bundle's Info dictionary: Contents/Info.plist (desktop layout) or
// Info.plist at its top (flat layout). The value of key, when it is a text.
struct BundleInfo {
    fs::path contents;
    WexBase::Value root;
    std::optional<std::string> text(const char* key) const {
        const auto* entries = root.dictionaryValue();
        const WexBase::Value* value = entries ? entries->find(key) : nullptr;
        const auto* string = value ? value->stringValue() : nullptr;
        if (!string) return std::nullopt;
        return *string;
    }
};

std::unique_ptr<BundleInfo> openBundle(const Path& path) {
    if (!path.isBundle()) return nullptr;
    auto info = std::make_unique<BundleInfo>();
    const fs::path top(path.string());
    for (const auto& contents : {top / "Contents", top}) {
        const auto file = contents / "Info.plist";
        std::error_code error;
        if (!fs::is_regular_file(file, error)) continue;
        WexFoundation::Data bytes;
        try {
            bytes = Path(file.string()).mappedIfSafe();
        } catch (const WexFoundation::Error&) {
            continue;
        }
        // Through the base layer's reader, which refuses what would end the
        // process inside the format library (nesting, cycles).
        try {
            info->root = WexBase::ValuePropertyList::read(bytes);
        } catch (const WexBase::ValueFormatError&) {
            continue;
        }
        info->contents = contents;
        return info;
    }
    return nullptr;
}

} // namespace

std::optional<Path> Path::fromURL(std::string_view url) {
    std::size_t schemeEnd = 0;
    while (schemeEnd < url.size() && (std::isalnum(static_cast<unsigned char>(url[schemeEnd])) ||
                                      url[schemeEnd] == '+' || url[schemeEnd] == '-' || url[schemeEnd] == '.')) {
        ++schemeEnd;
    }
    const bool hasScheme = schemeEnd > 0 && schemeEnd < url.size() && url[schemeEnd] == ':' &&
                           std::isalpha(static_cast<unsigned char>(url[0]));
    if (!hasScheme) {
        std::error_code error;
        const auto absolute = fs::absolute(fs::path(std::string(url)), error);
        return Path(error ? std::string(url) : absolute.string());
    }
    std::string scheme(url.substr(0, schemeEnd));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "file") return std::nullopt;
    std::string_view rest = url.substr(schemeEnd + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const auto host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path = percentDecoded(rest);
    if (!path.starts_with("/")) return std::nullopt;
    return Path(std::move(path));
}

const std::set<std::string>& Path::bundleExtensions() {
    static const std::set<std::string> extensions{"app", "bundle", "appex", "framework"};
    return extensions;
}

const Path& Path::stdio() {
    static const Path path("-");
    return path;
}

std::vector<std::string> Path::components() const {
    std::vector<std::string> out;
    if (text_.starts_with("/")) out.emplace_back("/");
    std::size_t start = 0;
    while (start < text_.size()) {
        auto end = text_.find('/', start);
        if (end == std::string::npos) end = text_.size();
        if (end > start) out.push_back(text_.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string Path::lastComponent() const {
    const auto parts = components();
    return parts.empty() ? std::string() : parts.back();
}

std::optional<std::string> Path::extension() const {
    const auto last = lastComponent();
    const auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return std::nullopt;
    return last.substr(dot + 1);
}

std::string Path::lastComponentWithoutExtension() const {
    const auto last = lastComponent();
    const auto ext = extension();
    return ext ? last.substr(0, last.size() - ext->size() - 1) : last;
}

Path Path::joining(const Path& relative) const {
    if (relative.text_.starts_with("/") || text_.empty()) return relative;
    if (relative.text_.empty()) return *this;
    return Path(text_.ends_with("/") ? text_ + relative.text_ : text_ + "/" + relative.text_);
}

bool Path::exists() const {
    std::error_code error;
    return !text_.empty() && fs::exists(text_, error);
}

bool Path::isDirectory() const {
    std::error_code error;
    return !text_.empty() && fs::is_directory(text_, error);
}

std::vector<Path> Path::children() const {
    std::vector<Path> out;
    std::error_code error;
    for (fs::directory_iterator it(text_, error), end; !error && it != end; it.increment(error)) {
        out.emplace_back(it->path().string());
    }
    return out;
}

bool Path::isBundle() const {
    if (!isDirectory()) return false;
    auto ext = extension();
    if (!ext) return false;
    for (auto& c : *ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return bundleExtensions().contains(*ext);
}

bool Path::isAppBundle() const { return isBundle() && extension() == "app"; }

std::optional<Path> Path::executablePath() const {
    const auto bundle = openBundle(*this);
    if (!bundle) return std::nullopt;
    const auto name = bundle->text("CFBundleExecutable");
    if (!name || name->empty() || name->find('/') != std::string::npos) return std::nullopt;
    const auto folder = bundle->contents.filename() == "Contents" ? bundle->contents / "MacOS" : bundle->contents;
    std::error_code error;
    const auto executable = fs::absolute(folder / *name, error);
    if (error || !fs::is_regular_file(executable, error)) return std::nullopt;
    return Path(executable.string());
}

std::optional<Path::BundleVersionInfo> Path::bundleVersionInfo() const {
    const auto bundle = openBundle(*this);
    if (!bundle) return std::nullopt;
    auto version = bundle->text("CFBundleShortVersionString");
    auto build = bundle->text("CFBundleVersion");
    if (!version || !build) return std::nullopt;
    return BundleVersionInfo{std::move(*version), std::move(*build)};
}

std::optional<std::string> Path::bundleIdentifier() const {
    const auto bundle = openBundle(*this);
    return bundle ? bundle->text("CFBundleIdentifier") : std::nullopt;
}

bool Path::isEmptyDirectory() const {
    if (!isDirectory()) return false;
    std::error_code error;
    fs::directory_iterator it(text_, error);
    if (error) return false;
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return false;
        if (it->path().filename() != ".DS_Store") return false;
    }
    return !error;
}

std::optional<std::int64_t> Path::fileSize() const {
    if (text_.empty()) return std::nullopt;
    const auto info = platform::posix::tryFileStatus(text_, platform::posix::FollowLinks::yes);
    if (!info || S_ISDIR(info->st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(info->st_size);
}

Path Path::removingLastComponent() const {
    const auto parts = components();
    if (parts.empty()) return *this;
    return Path(joinComponents(parts, parts.size() - 1));
}

Path Path::abbreviatingWithTilde() const {
    const std::string home = platform::paths::homeDirectory().string();
    if (home.empty() || home == "/") return *this;
    if (text_ == home) return Path("~");
    if (text_.starts_with(home + "/")) return Path("~" + text_.substr(home.size()));
    return *this;
}

bool Path::isTTY() const { return isStandardStream(text_); }

Path Path::relative(const Path& base) const {
    if (text_.empty()) return *this;
    std::string prefix = base.text_;
    while (prefix.size() > 1 && prefix.ends_with("/")) prefix.pop_back();
    if (prefix == "/") return text_.starts_with("/") ? Path(text_.substr(1)) : *this;
    if (prefix.empty()) return *this;
    if (text_ == prefix) return Path();
    if (text_.starts_with(prefix + "/")) return Path(text_.substr(prefix.size() + 1));
    return *this;
}

Path Path::appendingSuffix(std::string_view suffix) const {
    const auto ext = extension();
    std::string last = lastComponentWithoutExtension() + std::string(suffix);
    if (ext) last += "." + *ext;
    return removingLastComponent().joining(Path(std::move(last)));
}

Path Path::appendingExtension(std::string_view extension) const {
    return removingLastComponent().joining(Path(lastComponent() + "." + std::string(extension)));
}

Path Path::creatingSubpath(const Path& relative) const {
    const Path result = joining(relative);
    if (!result.isDirectory()) {
        std::error_code error;
        fs::create_directories(result.text_, error);
        if (error) throw systemError(error.value(), "Creating folder", result.text_);
    }
    return result;
}

WexFoundation::Data Path::mappedIfSafe() const {
    try {
        return platform::posix::FileDescriptor::open(text_, O_RDONLY).readAll();
    } catch (const platform::posix::PosixError& failure) {
        throw systemError(failure.code(), "Reading", text_);
    }
}

void Path::chmod(std::uint16_t mode) const {
    try {
        platform::posix::setMode(text_, mode);
    } catch (const platform::posix::PosixError& failure) {
        throw systemError(failure.code(), "Changing permissions of", text_);
    }
}

void Path::chmodRecursive(std::uint16_t mode, FailureMode failureMode) const {
    std::vector<std::string> targets;
    const auto top = platform::posix::tryFileStatus(text_, platform::posix::FollowLinks::no);
    if (!top) throw TextError("chmod: Failed to enumerate files at " + LodoFoundation::quoted(text_) + ".");
    targets.push_back(text_);
    if (S_ISDIR(top->st_mode)) {
        std::error_code error;
        fs::recursive_directory_iterator it(text_, fs::directory_options::skip_permission_denied, error);
        if (error) throw TextError("chmod: Failed to enumerate files at " + LodoFoundation::quoted(text_) + ".");
        for (fs::recursive_directory_iterator end; it != end; it.increment(error)) {
            if (error) break;
            targets.push_back(text_ + "/" + it->path().lexically_relative(text_).string());
        }
    }
    for (const auto& target : targets) {
        // A link is neither followed (its target may lie anywhere) nor
        // changed (Linux keeps no permission bits on links).
        const auto info = platform::posix::tryFileStatus(target, platform::posix::FollowLinks::no);
        if (info && S_ISLNK(info->st_mode)) continue;
        int code = 0;
        try {
            platform::posix::setMode(target, mode);
            continue;
        } catch (const platform::posix::PosixError& failure) {
            code = failure.code();
        }
        const auto error = systemError(code, "Changing permissions of", target);
        if (failureMode == FailureMode::closed) throw error;
        std::fprintf(stderr, "WARN: chmod: Failed to change permission for \"%s\". %s\n", target.c_str(),
                     error.errorDescription().c_str());
    }
}

void Path::validateFileExists() const {
    if (isStandardStream(text_)) return;
    if (!exists()) throw TextError("File doesn't exist at " + LodoFoundation::quoted(text_) + ".");
    if (isDirectory()) throw TextError("Path is not a regular file at " + LodoFoundation::quoted(text_) + ".");
}

void Path::validateDirectoryExists() const {
    if (isStandardStream(text_)) return;
    if (!exists()) throw TextError("Directory doesn't exist at " + LodoFoundation::quoted(text_) + ".");
    if (!isDirectory()) throw TextError("Path is not a directory at " + LodoFoundation::quoted(text_) + ".");
}

void Path::validateExists() const {
    if (isStandardStream(text_)) return;
    if (!exists()) throw TextError("Path doesn't exist at " + LodoFoundation::quoted(text_) + ".");
}

void Path::validateNotExists() const {
    if (isStandardStream(text_)) return;
    if (exists()) throw TextError("Path already exists at " + LodoFoundation::quoted(text_) + ".");
}

} // namespace LodoFoundation
