/*
 * Answers questions about the machine, its model, system name, host name and whether it is
 * virtual, from small text files and the kernel's uname data. Lookups go through dmi, osRelease or
 * readFile, and then through trimming and nonEmpty, so an unreadable file and an empty value both
 * end as nullopt. All paths hang below root_, which lets another folder stand in for the real
 * system. Files are read anew when asked, while the kernel data is fixed at construction.
 */
#include "platform/host/HostInfo.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string_view>

namespace platform::host {

namespace {

namespace fs = std::filesystem;

// The files are small; a file that cannot be read is absent.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream contents;
    // An empty file sets the fail bit on contents, not on stream, so it comes back as an empty
    // string and not as absent.
    contents << stream.rdbuf();
    if (stream.bad()) return std::nullopt;
    return contents.str();
}

std::string trimmed(std::string_view text) {
    // The cast is needed because isspace is undefined for negative char values.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Texts that firmware vendors leave in DMI fields they did not fill in.
bool isPlaceholder(std::string_view value) {
    static constexpr std::array<std::string_view, 12> kPlaceholders = {
        "To be filled by O.E.M.", "To be filled by OEM", "Default string", "System Product Name",
        "System Version", "Not Applicable", "Not Specified", "None", "O.E.M.", "OEM", "Unknown",
        "0123456789",
    };
    // The whole value has to match: "oem" is dropped, "OEM Laptop" is kept.
    return std::any_of(kPlaceholders.begin(), kPlaceholders.end(),
                       [&](std::string_view placeholder) { return equalsIgnoringCase(value, placeholder); });
}

std::optional<std::string> nonEmpty(std::string value) {
    if (value.empty()) return std::nullopt;
    return value;
}

// One value of a KEY=value line: quoted with "..." (backslash escapes) or
// '...' (taken literally), or bare (backslash escapes, up to the line's end).
std::string unquote(std::string_view value) {
    std::string result;
    if (!value.empty() && value.front() == '\'') {
        value.remove_prefix(1);
        const auto end = value.find('\'');
        // Without a closing quote, end is npos and substr takes the rest of the line.
        return std::string(value.substr(0, end));
    }
    const bool doubleQuoted = !value.empty() && value.front() == '"';
    if (doubleQuoted) value.remove_prefix(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (doubleQuoted && c == '"') break;
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c == '\\' && i + 1 < value.size()) {
            result += value[++i];
        } else {
            result += c;
        }
    }
    // Spaces inside double quotes belong to the value, so just the bare form is trimmed.
    return doubleQuoted ? result : trimmed(result);
}

} // namespace

// Returns the last assignment of key. "KEY=" gives an empty string, not nullopt, so callers have
// to check for both.
std::optional<std::string> environmentFileValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        const std::string entry = trimmed(line);
        if (entry.empty() || entry.front() == '#') continue;
        // Splits at the first equals sign, so the value may contain more of them.
        const auto equals = entry.find('=');
        if (equals == std::string::npos || trimmed(entry.substr(0, equals)) != key) continue;
        // As in the shell, a later assignment wins.
        found = unquote(trimmed(std::string_view(entry).substr(equals + 1)));
    }
    return found;
}

KernelIdentity KernelIdentity::current() {
    utsname names{};
    // On failure the fields stay empty, which nonEmpty later turns into absent values.
    if (::uname(&names) != 0) return {};
    return {names.nodename, names.release, names.version, names.machine, names.sysname};
}

HostInfo::HostInfo(std::filesystem::path root, KernelIdentity kernel)
    : root_(std::move(root)), kernel_(std::move(kernel)) {}

HostInfo HostInfo::system() { return HostInfo("/", KernelIdentity::current()); }

std::optional<std::string> HostInfo::dmi(const char* field) const {
    // The path has no leading slash on purpose: appending an absolute path would replace root_.
    const auto contents = readFile(root_ / "sys/devices/virtual/dmi/id" / field);
    if (!contents) return std::nullopt;
    std::string value = trimmed(*contents);
    if (isPlaceholder(value)) return std::nullopt;
    return nonEmpty(std::move(value));
}

std::optional<std::string> HostInfo::osRelease(const char* key) const {
    // os-release(5): /etc/os-release, else /usr/lib/os-release.
    auto contents = readFile(root_ / "etc/os-release");
    // The second file is a fallback for an unreadable first one, not for a key missing from it.
    if (!contents) contents = readFile(root_ / "usr/lib/os-release");
    if (!contents) return std::nullopt;
    auto value = environmentFileValue(*contents, key);
    if (!value) return std::nullopt;
    return nonEmpty(std::move(*value));
}

std::optional<std::string> HostInfo::modelIdentifier() const { return dmi("product_name"); }
std::optional<std::string> HostInfo::marketingName() const { return dmi("product_family"); }
std::optional<std::string> HostInfo::boardName() const { return dmi("board_name"); }

std::optional<ChassisKind> HostInfo::chassisKind() const {
    const auto value = dmi("chassis_type");
    if (!value) return std::nullopt;
    int type = 0;
    try {
        // stoi throws for text without a leading number and for one out of range; both mean an
        // unknown chassis.
        type = std::stoi(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // SMBIOS chassis types.
    switch (type) {
    case 8: case 9: case 10: case 14: case 30: case 31: case 32:
        return ChassisKind::laptop;
    case 3: case 4: case 5: case 6: case 7: case 13: case 15: case 16: case 24: case 35:
        return ChassisKind::desktop;
    default:
        return std::nullopt;
    }
}

std::optional<std::string> HostInfo::operatingSystemName() const {
    if (auto pretty = osRelease("PRETTY_NAME")) return pretty;
    auto name = osRelease("NAME");
    if (!name) return std::nullopt;
    // For example "Name 1.0". A VERSION without a NAME gives nothing.
    if (const auto version = osRelease("VERSION")) return *name + " " + *version;
    return name;
}

std::optional<std::string> HostInfo::operatingSystemBuild() const {
    if (auto build = osRelease("BUILD_ID")) return build;
    return nonEmpty(kernel_.release);
}

std::optional<std::string> HostInfo::computerName() const {
    if (const auto contents = readFile(root_ / "etc/machine-info")) {
        // An empty PRETTY_HOSTNAME counts as not set, so the kernel's host name is used.
        if (auto pretty = environmentFileValue(*contents, "PRETTY_HOSTNAME"); pretty && !pretty->empty()) {
            return pretty;
        }
    }
    return hostName();
}

std::optional<std::string> HostInfo::hostName() const { return nonEmpty(kernel_.nodeName); }

bool HostInfo::runsUnderHypervisor() const {
    if (const auto cpuinfo = readFile(root_ / "proc/cpuinfo")) {
        std::istringstream lines(*cpuinfo);
        std::string line;
        while (std::getline(lines, line)) {
            // x86 lists its features on a "flags : ..." line per processor; the first will do.
            const auto colon = line.find(':');
            // The key is padded before the colon, so it is trimmed and then compared whole.
            if (colon == std::string::npos || trimmed(std::string_view(line).substr(0, colon)) != "flags") continue;
            std::istringstream flags(line.substr(colon + 1));
            std::string flag;
            while (flags >> flag) {
                if (flag == "hypervisor") return true;
            }
            // Leaves the loop but not the method: without the flag, the file below still decides.
            break;
        }
    }
    // Xen guests (and other hypervisors that register there) name themselves here.
    const auto type = readFile(root_ / "sys/hypervisor/type");
    return type && !trimmed(*type).empty();
}

} // namespace platform::host
