#pragma once

// Asks, then deletes the product's preferences and keychain items.
//
// The confirmation (critical style) offers "Keep Preferences" first, the
// default for Return and the choice of Escape, and "Delete Preferences",
// destructive. Keeping reports a cancellation (nothing is listed at the end).
// Deleting removes every suite in the preferences folder (all of them are
// the product's; the app-group suite last), each through
// Defaults::removePersistentDomain() so running processes hear it, then
// every keychain item of ours; then reports success. The sentence about
// cloud data never shows: the key-value stand-in never leaves the machine.

#include "Wexlo/Uninstall/UninstallerTask.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace platform::keychain {
class Store;
}

namespace Wexlo {

class DeletePreferencesUninstallTask final : public UninstallerTask {
public:
    static constexpr const char* kClassName = "DeletePreferencesUninstallTask";
    // The answer of the destructive button.
    static constexpr int kDeleteResponse = -1002;
    static bool isApplicable(const UninstallContext&) { return true; }

    explicit DeletePreferencesUninstallTask(UninstallContext context);

    std::string className() const override { return kClassName; }
    // Fixed, untranslated.
    std::string localizedTitle() const override { return "Delete Local Preferences"; }
    void perform(Completion completion) override;

    // The suites to delete, in order: every suite file of the preferences
    // folder by name, the app group's last.
    static std::vector<std::string> domainsToDelete();

private:
    static void deleteEverything(platform::keychain::Store* keychain);

    UninstallContext context_;
};

} // namespace Wexlo
