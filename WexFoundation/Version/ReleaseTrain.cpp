#include "WexFoundation/Version/ReleaseTrain.hpp"

#include "WexFoundation/Network/URLComponents.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"

#include "wexlo/BuildSettings.hpp"

namespace WexFoundation {

const bool isRunningTavviBuild = wexlo::build::storeEditionBuild;

namespace {

constexpr const char* kAppCastOverrideKey = "WMOverrideAppCastURL";

// Built once per process, on first use.
const std::string& releaseFeedURL() {
    static const std::string url = std::string("https://") + wexlo::build::updateHost + "/XbLmCvDsJu/appcast_orvane.xml";
    return url;
}
const std::string& betaFeedURL() {
    static const std::string url = std::string("https://") + wexlo::build::updateHost + "/qTrWkzPnHe/appcast_orvane.xml";
    return url;
}
const std::string& releaseNotesPage(std::string_view path) {
    static const std::string orvane = std::string("https://") + wexlo::build::releaseNotesHost + "/Orvane/Release";
    static const std::string kestri = std::string("https://") + wexlo::build::releaseNotesHost + "/Release";
    static const std::string beta = std::string("https://") + wexlo::build::releaseNotesHost + "/Beta";
    if (path == "Orvane") return orvane;
    if (path == "Kestri") return kestri;
    return beta;
}

bool isHttpsURL(const std::string& text) {
    const auto url = URLComponents::parse(text);
    if (!url || !url->scheme || !url->authority || url->authority->empty()) return false;
    std::string scheme = *url->scheme;
    for (auto& c : scheme) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return scheme == "https";
}

void logIgnoredOverride(const std::string& text) {
    static const platform::log::Logger log(std::string(wexlo::build::vendorPrefix) + ".WexFoundation", "ReleaseTrain");
    log.error(std::string("Ignoring ") + kAppCastOverrideKey + " \"" + text + "\": only an https URL can replace the update feed");
}

} // namespace

std::string description(ReleaseTrain train) {
    switch (train) {
    case ReleaseTrain::release: return "Release";
    case ReleaseTrain::releaseKestri: return "Kestri Release";
    case ReleaseTrain::beta: return "Beta";
    case ReleaseTrain::EOL: return "2.x Release";
    case ReleaseTrain::tavvi: return wexlo::build::storeEditionName;
    case ReleaseTrain::tavviBeta: return std::string(wexlo::build::storeEditionName) + " Beta";
    }
    return {};
}

ReleaseTrain currentReleaseTrain() { return isRunningTavviBuild ? ReleaseTrain::tavvi : ReleaseTrain::release; }

std::optional<std::string> appCastURLOverride() { return appCastURLOverride(platform::defaults::Defaults::standard()); }

std::optional<std::string> appCastURLOverride(const platform::defaults::Defaults& standard) {
    auto text = standard.stringForKey(kAppCastOverrideKey);
    if (!text) return std::nullopt;
    if (!isHttpsURL(*text)) {
        logIgnoredOverride(*text);
        return std::nullopt;
    }
    return text;
}

std::string updateFeedURL(ReleaseTrain train) { return updateFeedURL(train, platform::defaults::Defaults::standard()); }

std::string updateFeedURL(ReleaseTrain train, const platform::defaults::Defaults& standard) {
    if (auto url = appCastURLOverride(standard)) return *url;
    switch (train) {
    case ReleaseTrain::beta:
    case ReleaseTrain::tavviBeta: return betaFeedURL();
    case ReleaseTrain::release:
    case ReleaseTrain::releaseKestri:
    case ReleaseTrain::EOL:
    case ReleaseTrain::tavvi: break;
    }
    return releaseFeedURL();
}

std::optional<std::string> releaseNotesURL(ReleaseTrain train) {
    switch (train) {
    case ReleaseTrain::release: return releaseNotesPage("Orvane");
    case ReleaseTrain::releaseKestri: return releaseNotesPage("Kestri");
    case ReleaseTrain::beta: return releaseNotesPage("Beta");
    case ReleaseTrain::EOL:
    case ReleaseTrain::tavvi:
    case ReleaseTrain::tavviBeta: break;
    }
    return std::nullopt;
}

bool hasAppCastURLOverride(ReleaseTrain train) {
    return hasAppCastURLOverride(train, platform::defaults::Defaults::standard());
}

bool hasAppCastURLOverride(ReleaseTrain, const platform::defaults::Defaults& standard) {
    return appCastURLOverride(standard).has_value();
}

} // namespace WexFoundation
