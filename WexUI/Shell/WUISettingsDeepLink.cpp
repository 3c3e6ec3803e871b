/*
 * Reads a parsed URL into a kind and, for the kinds that need one, a checked payload. The
 * constructor works in stages: it refuses a URL of the wrong shape, looks the host up in a table,
 * then holds the query against what that table row asks for. A failed check throws, so a
 * constructed link holds a combination that passed them all.
 */
#include "WexUI/Shell/WUISettingsDeepLink.hpp"

#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace WexUI {

namespace {

using LodoFoundation::TextError;
using Kind = WUISettingsDeepLink::Kind;

struct KindForm {
    const char* host;
    Kind kind;
    // The one query item the kind takes; none: it takes no query.
    const char* item;
};

// The size is written out and must match the rows. One row too many does not compile, and one too
// few leaves a null host that the look-up must not compare with a string.
constexpr std::array<KindForm, 9> kForms = {{
    {"selectTab", Kind::settingsTab, "id"},
    {"supportArticle", Kind::supportArticle, "path"},
    {"helpDocument", Kind::helpDocument, "id"},
    {"feedback", Kind::feedback, nullptr},
    {"checkForUpdates", Kind::checkForUpdates, nullptr},
    {"audioSettings", Kind::audioSettings, nullptr},
    {"hostSwapTransport", Kind::hostSwapTransport, nullptr},
    {"hostSwapPairing", Kind::hostSwapPairing, nullptr},
    {"enableHelper", Kind::enableHelper, nullptr},
}};

// The settings window's tabs, in display order.
constexpr std::array<std::string_view, 8> kTabs = {"general", "proximity", "nowplaying", "devices",
                                                   "audio",   "shortcuts", "widgets",    "advanced"};

// Ranges are compared directly instead of using isalnum, whose result depends on the locale. "."
// and ".." are refused by name because their characters alone would pass, while "a..b" is
// accepted.
bool isPlainName(const std::string& text) {
    if (text.empty() || text.size() > 128 || text == "." || text == "..") return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

} // namespace

WUISettingsDeepLink::WUISettingsDeepLink(const WexFoundation::URLComponents& components) {
    // An absent scheme also compares unequal, hence the "<nil>" text in the message.
    if (components.scheme != "wexlo") {
        throw TextError("Invalid scheme " + (components.scheme ? LodoFoundation::quoted(*components.scheme) : "<nil>") + ".");
    }
    const auto host = components.host();
    if (!host || host->empty()) throw TextError("Missing host.");
    // The authority must be the host and nothing more: "feedback:80" differs from its host
    // "feedback" and is refused.
    if (*components.authority != *host) throw TextError("A settings link names no user or port.");
    if (!components.percentEncodedPath.empty() || components.fragment) {
        throw TextError("A settings link has no path or fragment.");
    }
    const auto form = std::find_if(kForms.begin(), kForms.end(), [&](const KindForm& form) { return *host == form.host; });
    if (form == kForms.end()) throw TextError("Unsupported host " + LodoFoundation::quoted(*host) + ".");
    kind_ = form->kind;
    const auto& items = components.queryItems;
    if (!form->item) {
        if (items && !items->empty()) throw TextError("The " + std::string(form->host) + " link takes no query.");
        return;
    }
    // Exactly one item is allowed, so "?id=audio&id=general" is refused rather than one of the two
    // being picked.
    if (!items || items->size() != 1 || items->front().name != form->item) {
        throw TextError("The " + std::string(form->host) + " link takes exactly the query item \"" + form->item + "\".");
    }
    const auto value = components.queryValue(form->item);
    if (!value || !isPlainName(*value)) throw TextError("Invalid " + std::string(form->item) + " in the " + form->host + " link.");
    // A well-formed name can still be no tab: "sound" passes isPlainName and fails here.
    if (kind_ == Kind::settingsTab && std::find(kTabs.begin(), kTabs.end(), *value) == kTabs.end()) {
        throw TextError("Unknown settings tab " + LodoFoundation::quoted(*value) + ".");
    }
    payload_ = *value;
}

} // namespace WexUI
