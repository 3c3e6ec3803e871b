#include "platform/identity/ExecutableIdentity.hpp"

#include "wexlo/BuildSettings.hpp"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform::identity {

namespace {

constexpr std::string_view kNoteOwner = "Wexlo";
constexpr std::uint32_t kNoteType = 1;
// Note segments are small; anything larger is not ours to read.
constexpr std::uint64_t kMaxNoteSegmentSize = 1 << 20;

std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Walks the notes of one note segment for ours.
std::optional<std::string> findNote(const std::vector<char>& segment, std::uint64_t alignment) {
    std::uint64_t offset = 0;
    while (offset + sizeof(Elf64_Nhdr) <= segment.size()) {
        Elf64_Nhdr header;
        std::memcpy(&header, segment.data() + offset, sizeof header);
        const std::uint64_t nameOffset = offset + sizeof header;
        const std::uint64_t descOffset = nameOffset + alignUp(header.n_namesz, alignment);
        const std::uint64_t next = descOffset + alignUp(header.n_descsz, alignment);
        if (descOffset > segment.size() || descOffset + header.n_descsz > segment.size()) return std::nullopt;
        const std::string_view name(segment.data() + nameOffset, header.n_namesz);
        // The name's size counts its terminating NUL.
        if (header.n_type == kNoteType && name.size() == kNoteOwner.size() + 1 &&
            name.substr(0, kNoteOwner.size()) == kNoteOwner) {
            std::string desc(segment.data() + descOffset, header.n_descsz);
            desc.erase(std::find(desc.begin(), desc.end(), '\0'), desc.end());
            return desc;
        }
        if (next <= offset) return std::nullopt;
        offset = next;
    }
    return std::nullopt;
}

} // namespace

std::optional<ExecutableIdentity> ExecutableIdentity::read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize != sizeof(Elf64_Phdr)) {
        return std::nullopt;
    }
    for (std::uint16_t index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr program{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + index * sizeof program));
        if (!file.read(reinterpret_cast<char*>(&program), sizeof program)) return std::nullopt;
        if (program.p_type != PT_NOTE || program.p_filesz == 0 || program.p_filesz > kMaxNoteSegmentSize) continue;
        std::vector<char> segment(program.p_filesz);
        file.seekg(static_cast<std::streamoff>(program.p_offset));
        if (!file.read(segment.data(), static_cast<std::streamsize>(segment.size()))) continue;
        if (auto text = findNote(segment, program.p_align == 8 ? 8 : 4)) return parse(*text);
    }
    return std::nullopt;
}

const std::optional<ExecutableIdentity>& ExecutableIdentity::current() {
    static const std::optional<ExecutableIdentity> identity = read("/proc/self/exe");
    return identity;
}

std::optional<ExecutableIdentity> ExecutableIdentity::parse(std::string_view text) {
    ExecutableIdentity identity;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const auto key = line.substr(0, equals);
        auto value = line.substr(equals + 1);
        if (key == "identifier") identity.identifier = std::move(value);
        else if (key == "team") identity.team = std::move(value);
        else if (key == "shortVersion") identity.shortVersion = std::move(value);
        else if (key == "build") identity.build = std::move(value);
        else if (key == "appGroup" && !value.empty()) identity.appGroups.push_back(std::move(value));
        else if (key == "appExtension") identity.appExtension = true;
    }
    if (identity.identifier.empty() || identity.team.empty() || identity.shortVersion.empty() ||
        identity.build.empty()) {
        return std::nullopt;
    }
    return identity;
}

std::string ExecutableIdentity::text() const {
    std::string result = "identifier=" + identifier + "\nteam=" + team + "\nshortVersion=" + shortVersion +
                         "\nbuild=" + build + "\n";
    for (const auto& group : appGroups) result += "appGroup=" + group + "\n";
    if (appExtension) result += "appExtension=1\n";
    return result;
}

bool isPlainIdentifier(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

bool pathLiesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f) {
        if (f->empty()) continue; // a trailing separator
        if (p == path.end() || *p != *f) return false;
        ++p;
    }
    return p != path.end();
}

namespace {

std::filesystem::path selfExecutable() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
}

std::filesystem::path canonicalBuildTree() {
    std::error_code error;
    return std::filesystem::weakly_canonical(wexlo::build::binaryDirectory, error);
}

} // namespace

bool runsFromBuildTree() {
    const auto self = selfExecutable();
    return !self.empty() && pathLiesInside(self, canonicalBuildTree());
}

std::filesystem::path installationPrefix() {
    const auto self = selfExecutable();
    if (!self.empty() && !pathLiesInside(self, canonicalBuildTree())) {
        const auto folder = self.parent_path();
        if (folder.filename() == "bin") return folder.parent_path();
        if (folder.filename() == "wexlo" && folder.parent_path().filename() == "libexec")
            return folder.parent_path().parent_path();
    }
    return std::filesystem::path(wexlo::build::installPrefix);
}

std::filesystem::path productExecutableFolder(const std::filesystem::path& buildTreeFolder) {
    if (runsFromBuildTree()) return canonicalBuildTree() / buildTreeFolder;
    return installationPrefix() / "libexec" / "wexlo";
}

} // namespace platform::identity
