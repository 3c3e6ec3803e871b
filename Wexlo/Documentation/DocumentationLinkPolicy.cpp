/*
 * Sorts a URL into one of four decisions by its scheme and opens nothing itself. The constructor
 * resolves the documentation folder once; decide() resolves a file link the same way, so the
 * containment test compares two real locations.
 */
#include "Wexlo/Documentation/DocumentationLinkPolicy.hpp"

#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/Network/URLComponents.hpp"

#include <algorithm>

namespace Wexlo {

namespace {

// Compares whole path components, not characters: with the folder "/a/docs", the file
// "/a/docs-old/x" differs at the second name and is outside. The folder itself doesn't count as
// inside, because no component is left after it.
bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const auto [folderEnd, fileAt] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return folderEnd == folder.end() && fileAt != file.end();
}

} // namespace

DocumentationLinkPolicy::DocumentationLinkPolicy(std::filesystem::path documentationFolder) {
    std::error_code error;
    // The weak form accepts a folder that doesn't exist; if resolving fails, the path is kept as
    // given.
    folder_ = std::filesystem::weakly_canonical(documentationFolder, error);
    if (error) folder_ = std::move(documentationFolder);
}

DocumentationLinkPolicy::Decision DocumentationLinkPolicy::decide(const std::string& url) const {
    const auto components = WexFoundation::URLComponents::parse(url);
    if (!components || !components->scheme) return Refuse{"not an absolute URL"};
    // The onboarding scheme is compared exactly, as its parser does.
    if (*components->scheme == OnboardingLink::onboardingScheme()) {
        try {
            return OpenOnboardingLink{OnboardingLink::parse(*components)};
        } catch (const std::exception& error) {
            return Refuse{error.what()};
        }
    }
    // Letter case is ignored from here on, so "HTTPS" counts as "https".
    const auto scheme = LodoFoundation::asciiLowercased(*components->scheme);
    if (scheme == "http" || scheme == "https") {
        if (!components->host() || components->host()->empty()) return Refuse{"a web link without a host"};
        return OpenInBrowser{url};
    }
    if (scheme == "file") {
        if (const auto host = components->host(); host && !host->empty() && *host != "localhost") {
            return Refuse{"a file on another host"};
        }
        std::error_code error;
        // Resolves symbolic links and ".." and fails for an absent file. This must come before
        // isInside(), or a link in the folder pointing elsewhere would pass by its name.
        const auto file = std::filesystem::canonical(components->path(), error);
        if (error || !std::filesystem::is_regular_file(file, error)) return Refuse{"no such document"};
        if (!isInside(file, folder_)) return Refuse{"a file outside the documentation"};
        return ShowInSheet{file};
    }
    return Refuse{"the scheme " + *components->scheme + " is not followed"};
}

} // namespace Wexlo
