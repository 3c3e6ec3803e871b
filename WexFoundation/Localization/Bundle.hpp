#pragma once

// A bundle of translation catalogues: one gettext text domain and the folder
// that holds its catalogues (<folder>/<language>/LC_MESSAGES/<domain>.mo).
// Texts are looked up by key; the English default stands wherever the
// process's language has no catalogue or the catalogue no entry for the key.
//
// The process's language comes from the usual environment variables
// (LANGUAGE, then LC_ALL, LC_MESSAGES and LANG), read at each lookup without
// touching the process's own locale. As everywhere with gettext, LANGUAGE is
// ignored when the messages locale is "C" or "POSIX".
//
// Every process looks the localized texts up through one replaceable bundle,
// localizationBundle(), which starts as the foundation framework's own bundle.
// The processes that bring their own translations replace it once, at start:
//
//   Bundle::setLocalizationBundle(Bundle::installed("SystemAssist"));

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {

class Bundle {
public:
    // A bundle over `textDomain` with its catalogues in `localeDirectory`.
    // Throws Error when the domain is empty or contains a '/', or when this
    // process already uses the domain with another folder (gettext binds a
    // domain to one folder per process).
    // `resourceDirectory` holds the bundle's other resources (none when empty).
    static std::shared_ptr<const Bundle> make(std::string textDomain, std::filesystem::path localeDirectory,
                                              std::filesystem::path resourceDirectory = {});

    // A bundle of this installation: its catalogues in installedLocaleDirectory(),
    // its resources in installedResourceDirectory().
    static std::shared_ptr<const Bundle> installed(std::string textDomain);

    // The folder of this installation's catalogues: share/locale beside the
    // folder of the framework's own code, else that of the build tree or of
    // the configured install prefix (the first that exists).
    static std::filesystem::path installedLocaleDirectory();
    // The folder of this installation's resources, share/wexlo, found the same way.
    static std::filesystem::path installedResourceDirectory();

    // The foundation framework's bundle (text domain "WexFoundation"), found
    // once, on first use. Never changes.
    static std::shared_ptr<const Bundle> wexFoundation();

    // The bundle of every lookup of the text table; wexFoundation() until it is
    // replaced. Reads and replacement are safe across threads.
    static std::shared_ptr<const Bundle> localizationBundle();
    // Replaces it; texts already read keep their value. Throws Error on null.
    static void setLocalizationBundle(std::shared_ptr<const Bundle> bundle);

    const std::string& textDomain() const { return textDomain_; }
    const std::filesystem::path& localeDirectory() const { return localeDirectory_; }
    const std::filesystem::path& resourceDirectory() const { return resourceDirectory_; }

    // The regular file `name`.`extension` among the bundle's resources (in
    // their folder `subdirectory` when one is given, whose components are
    // separated by "/"), if there is one. Names holding "/", the names "."
    // and "..", and subdirectories with such a component or an empty one
    // find nothing.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view extension,
                                                         std::string_view subdirectory = {}) const;

    // The translation of `key` in the process's language, or `defaultValue`.
    // Any key may be asked, inside the text table or not. A translation that
    // consumes other format arguments than `defaultValue` is refused in favour
    // of the default, so callers' arguments always fit the text.
    std::string localizedString(std::string_view key, std::string_view defaultValue) const;

private:
    // Bundles are made by make() only, which binds their domain first.
    struct MadeByMake {
        explicit MadeByMake() = default;
    };

public:
    Bundle(MadeByMake, std::string textDomain, std::filesystem::path localeDirectory,
           std::filesystem::path resourceDirectory)
        : textDomain_(std::move(textDomain)), localeDirectory_(std::move(localeDirectory)),
          resourceDirectory_(std::move(resourceDirectory)) {}

private:
    std::string textDomain_;
    std::filesystem::path localeDirectory_;
    std::filesystem::path resourceDirectory_;
};

} // namespace WexFoundation
