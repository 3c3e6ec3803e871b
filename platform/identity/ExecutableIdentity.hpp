#pragma once

// The identity that the build records in each of the system's executables, in
// place of a code signature: identifier, signing team, short version, build
// number and app groups. It lives in an ELF note (owner "Wexlo", type 1, in
// the section ".note.wexlo.identity") that CMake's
// wexlo_record_executable_identity() adds to an executable target; the note's
// text is one "key=value" line per field.
//
// Bus peers are checked against it (platform::xpc), and so is any executable
// file before it is run (the mobile-device servers).
//
//   if (auto identity = ExecutableIdentity::read("/proc/1234/exe")) { ... }

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::identity {

struct ExecutableIdentity {
    std::string identifier;
    std::string team;
    std::string shortVersion;
    std::string build;
    std::vector<std::string> appGroups;
    // The executable is an application extension (the widget extension): it
    // reads shared files but never writes the asset folders. Recorded as the
    // line "appExtension=1"; the key's presence is what counts.
    bool appExtension = false;

    // The identity in the executable file at path; nullopt when the file is
    // not a readable 64-bit ELF file or carries no complete identity note.
    static std::optional<ExecutableIdentity> read(const std::filesystem::path& path);
    // The identity of the running process (read once).
    static const std::optional<ExecutableIdentity>& current();

    // Parses the note's text; nullopt when identifier, team, short version or
    // build is missing or empty. Unknown keys are ignored.
    static std::optional<ExecutableIdentity> parse(std::string_view text);
    // The note's text.
    std::string text() const;

    friend bool operator==(const ExecutableIdentity&, const ExecutableIdentity&) = default;
};

// Whether text is made only of [A-Za-z0-9._-] and is not empty: the characters
// allowed in identifiers that enter a code requirement.
bool isPlainIdentifier(std::string_view text);

// Whether path lies below folder, compared by whole components
// (/opt/wexlo-other is not inside /opt/wexlo). Both should be normalised.
bool pathLiesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether this process's executable lies in the build tree it was built in.
bool runsFromBuildTree();

// The prefix this process was installed under, read from where its
// executable lies: <prefix> of <prefix>/bin/<program> or
// <prefix>/libexec/wexlo/<program>, so that an installation moved to another
// prefix (cmake --install --prefix, a package) finds its own programs and
// data. Elsewhere (the build tree, a program copied out on its own) the
// prefix the build was configured with.
std::filesystem::path installationPrefix();

// The folder of one of this product's own executables (a service, an agent, a
// tool): `buildTreeFolder` (relative to the build tree) while this process
// runs from the build tree, else <installation prefix>/libexec/wexlo.
std::filesystem::path productExecutableFolder(const std::filesystem::path& buildTreeFolder);

} // namespace platform::identity
