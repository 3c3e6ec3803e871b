/*
 * Asks for confirmation, then deletes the preference suites one by one and after them the keychain
 * items. The alert's callback does the deleting itself, so completion is called only when
 * everything has been tried. Failures while deleting are logged and do not change the outcome: it
 * is a cancellation or a success.
 */
#include "Wexlo/Uninstall/DeletePreferencesUninstallTask.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexUI/WexUILog.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include "WexBase/Error.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace Wexlo {

DeletePreferencesUninstallTask::DeletePreferencesUninstallTask(UninstallContext context) : context_(std::move(context)) {}

std::vector<std::string> DeletePreferencesUninstallTask::domainsToDelete() {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened gives the end iterator at once, and a failed step ends the
    // loop, so neither throws. The list then holds what was read so far.
    for (fs::directory_iterator it(platform::paths::preferencesDirectory(), error), end; !error && it != end;
         it.increment(error)) {
        // Regular files only: a link is nobody's suite and is left alone.
        if (it->path().extension() == ".plist" && it->symlink_status().type() == fs::file_type::regular) {
            // stem() drops only the last extension: a.b.plist becomes the suite name a.b.
            names.push_back(it->path().stem().string());
        }
    }
    // Directory order is unspecified, so sorting makes the order repeatable. The group is then
    // taken out and appended, which puts it last and lists it once, even when it has no file:
    // files b, group and a give a, b, group.
    std::sort(names.begin(), names.end());
    const std::string& group = WexFoundation::wexloAppGroupIdentifier();
    std::erase(names, group);
    names.push_back(group);
    return names;
}

void DeletePreferencesUninstallTask::perform(Completion completion) {
    using Strings = WexFoundation::LocalizedStrings;
    platform::ui::Alert alert{.messageText = Strings::UNINSTALL_DELETE_PREFERENCES_CONFIRMATION_TITLE(),
                              .informativeText = Strings::UNINSTALL_DELETE_PREFERENCES_CONFIRMATION_MESSAGE() + "\n\n" +
                                                 Strings::UNINSTALL_DELETE_PREFERENCES_CONTINUE_PROMPT(),
                              .buttons = {Strings::UNINSTALL_DELETE_PREFERENCES_KEEP_BUTTON(),
                                          Strings::UNINSTALL_DELETE_PREFERENCES_DELETE_BUTTON()},
                              .style = platform::ui::Alert::Style::critical,
                              .escapeButton = 0,
                              .destructiveButton = 1};
    // Captures the keychain pointer and completion but not this, so the answer may come after the
    // task is gone. context_.alerts is used unchecked and must be set.
    context_.alerts->present(std::move(alert), [keychain = context_.keychain, completion = std::move(completion)](int response) {
        // Buttons answer with firstButtonResponse plus their index, so Delete, at index 1, is
        // mapped to kDeleteResponse. Whatever else comes back counts as keeping the preferences.
        const int answer = response == platform::ui::firstButtonResponse + 1 ? kDeleteResponse : response;
        if (answer != kDeleteResponse) {
            completion(UninstallError::cancelled());
            return;
        }
        deleteEverything(keychain.get());
        completion({});
    });
}

void DeletePreferencesUninstallTask::deleteEverything(platform::keychain::Store* keychain) {
    const auto& logger = WexUI::WexUILog::uninstall();
    const std::string& group = WexFoundation::wexloAppGroupIdentifier();
    for (const auto& name : domainsToDelete()) {
        // The try sits inside the loop so that one suite that fails does not keep the later ones,
        // or the keychain items, from being deleted.
        try {
            if (name == group) {
                WexFoundation::wexloGroupDefaults().removePersistentDomain();
            } else {
                platform::defaults::Defaults::open(name, platform::paths::preferencesDirectory())->removePersistentDomain();
            }
        } catch (const WexBase::Error& error) {
            // As a removed defaults domain, a failure here reports nothing to the run.
            logger.errorLog("Could not delete the preferences " + name + ": " + error.errorDescription());
        }
    }
    if (keychain) {
        try {
            keychain->removeAll();
        } catch (const platform::keychain::KeychainError& error) {
            logger.errorLog("Could not delete the keychain items: " + error.errorDescription());
        }
    }
}

} // namespace Wexlo
