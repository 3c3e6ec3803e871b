#include "WexFoundation/Localization/Bundle.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "platform/identity/ExecutableIdentity.hpp"
#include "wexlo/BuildSettings.hpp"

#include <dlfcn.h>
#include <libintl.h>
#include <locale.h>

#include <map>

namespace WexFoundation {

namespace {

// Text domain -> folder it is bound to in this process.
struct Bindings {
    WexBase::UnfairLock lock;
    std::map<std::string, std::filesystem::path> domains WEX_GUARDED_BY(lock);
};
Bindings& bindings() {
    static Bindings bindings;
    return bindings;
}

// Any function of the framework: its address names the file that holds the
// framework's code (the shared library, or the executable it is linked into).
void frameworkCodeAnchor() {}

std::filesystem::path frameworkCodeFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&frameworkCodeAnchor), &info) != 0 && info.dli_fname != nullptr) {
        std::error_code error;
        const auto file = std::filesystem::canonical(info.dli_fname, error);
        if (!error) return file.parent_path();
    }
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

// The process's messages locale as the environment names it, for this thread
// only; "C.UTF-8" when the named locale is not installed, so that LANGUAGE
// still applies. Restores the thread's locale when it ends.
class MessagesLocaleScope {
public:
    MessagesLocaleScope() {
        locale_ = newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(nullptr));
        if (locale_ == static_cast<locale_t>(nullptr)) {
            locale_ = newlocale(LC_MESSAGES_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        }
        if (locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(locale_);
    }
    ~MessagesLocaleScope() {
        if (locale_ == static_cast<locale_t>(nullptr)) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    MessagesLocaleScope(const MessagesLocaleScope&) = delete;
    MessagesLocaleScope& operator=(const MessagesLocaleScope&) = delete;

private:
    locale_t locale_ = static_cast<locale_t>(nullptr);
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

struct LocalizationBundleSlot {
    WexBase::UnfairLock lock;
    std::shared_ptr<const Bundle> bundle WEX_GUARDED_BY(lock);
};
LocalizationBundleSlot& localizationBundleSlot() {
    static LocalizationBundleSlot slot;
    return slot;
}

// share/<name> beside the folder of the framework's code, else in the build
// tree while the process runs from it, else under the installation's prefix:
// the first that exists. An installed program never reads the build tree.
std::filesystem::path installedShareFolder(std::string_view name) {
    const bool fromBuildTree = platform::identity::runsFromBuildTree();
    const std::filesystem::path candidates[] = {
        frameworkCodeFolder().parent_path() / "share" / name,
        fromBuildTree ? std::filesystem::path(wexlo::build::binaryDirectory) / "share" / name
                      : platform::identity::installationPrefix() / "share" / name,
        std::filesystem::path(wexlo::build::installPrefix) / "share" / name,
    };
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error)) return candidate;
    }
    return candidates[0];
}

} // namespace

std::shared_ptr<const Bundle> Bundle::make(std::string textDomain, std::filesystem::path localeDirectory,
                                           std::filesystem::path resourceDirectory) {
    if (textDomain.empty() || textDomain.find('/') != std::string::npos ||
        textDomain.find('\0') != std::string::npos) {
        throw Error("Invalid text domain \"" + textDomain + "\".");
    }
    localeDirectory = std::filesystem::absolute(localeDirectory).lexically_normal();
    {
        auto& table = bindings();
        WexBase::UnfairLockGuard guard(table.lock);
        auto& bound = table.domains;
        if (const auto found = bound.find(textDomain); found != bound.end()) {
            if (found->second != localeDirectory) {
                throw Error("The text domain \"" + textDomain + "\" is already bound to " + found->second.string() +
                            ".");
            }
        } else {
            if (bindtextdomain(textDomain.c_str(), localeDirectory.c_str()) == nullptr ||
                bind_textdomain_codeset(textDomain.c_str(), "UTF-8") == nullptr) {
                throw Error("Couldn't bind the text domain \"" + textDomain + "\".");
            }
            bound.emplace(textDomain, localeDirectory);
        }
    }
    return std::make_shared<const Bundle>(MadeByMake{}, std::move(textDomain), std::move(localeDirectory),
                                          std::move(resourceDirectory));
}

std::shared_ptr<const Bundle> Bundle::installed(std::string textDomain) {
    return make(std::move(textDomain), installedLocaleDirectory(), installedResourceDirectory());
}

std::filesystem::path Bundle::installedLocaleDirectory() { return installedShareFolder("locale"); }

std::filesystem::path Bundle::installedResourceDirectory() { return installedShareFolder("wexlo"); }

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view extension,
                                                             std::string_view subdirectory) const {
    const auto isPlainName = [](std::string_view text) {
        return text != "." && text != ".." && text.find('/') == std::string_view::npos &&
               text.find('\0') == std::string_view::npos;
    };
    if (resourceDirectory_.empty() || name.empty() || !isPlainName(name) || !isPlainName(extension)) {
        return std::nullopt;
    }
    // The subdirectory may have several components ("Documentation/Legal"),
    // each a plain name: no empty component, "." or "..".
    auto path = resourceDirectory_;
    if (!subdirectory.empty()) {
        std::size_t start = 0;
        for (;;) {
            const auto end = subdirectory.find('/', start);
            const auto component = subdirectory.substr(start, end == std::string_view::npos ? end : end - start);
            if (component.empty() || !isPlainName(component)) return std::nullopt;
            path /= std::string(component);
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    std::string file(name);
    if (!extension.empty()) file += "." + std::string(extension);
    path /= file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

std::shared_ptr<const Bundle> Bundle::wexFoundation() {
    static const std::shared_ptr<const Bundle> bundle = installed("WexFoundation");
    return bundle;
}

std::shared_ptr<const Bundle> Bundle::localizationBundle() {
    auto& slot = localizationBundleSlot();
    WexBase::UnfairLockGuard guard(slot.lock);
    if (!slot.bundle) slot.bundle = wexFoundation();
    return slot.bundle;
}

void Bundle::setLocalizationBundle(std::shared_ptr<const Bundle> bundle) {
    if (!bundle) throw Error("The localization bundle cannot be null.");
    // The default is resolved once even when it is replaced before its first read.
    static_cast<void>(wexFoundation());
    auto& slot = localizationBundleSlot();
    WexBase::UnfairLockGuard guard(slot.lock);
    slot.bundle = std::move(bundle);
}

std::string Bundle::localizedString(std::string_view key, std::string_view defaultValue) const {
    // An empty key would find the catalogue's header entry.
    if (key.empty() || key.find('\0') != std::string_view::npos) return std::string(defaultValue);
    const std::string keyText(key);
    std::string translation;
    {
        const MessagesLocaleScope scope;
        const char* found = dgettext(textDomain_.c_str(), keyText.c_str());
        // gettext hands back the very key it was given when nothing is found.
        if (found == keyText.c_str() || found == nullptr) return std::string(defaultValue);
        translation = found;
    }
    if (!FormatString::sameArguments(translation, defaultValue)) return std::string(defaultValue);
    return translation;
}

} // namespace WexFoundation
