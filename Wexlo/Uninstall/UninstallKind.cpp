/*
 * Defines the three uninstall choices as constants that are built on first use and live as long as
 * the process. Each one ties an id and its texts to a list of task types, and UninstallViewModel
 * filters that list and runs what is left in the same order. Reordering a list therefore reorders
 * the removal itself.
 */
#include "Wexlo/Uninstall/UninstallKind.hpp"

#include "Wexlo/Uninstall/DeleteCachesUninstallTask.hpp"
#include "Wexlo/Uninstall/DeletePreferencesUninstallTask.hpp"
#include "Wexlo/Uninstall/RemoveShellAppUninstallTask.hpp"
#include "Wexlo/Uninstall/RemoveWexloHelperTask.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace Wexlo {

using Strings = WexFoundation::LocalizedStrings;

// UninstallViewModel::finish() compares against this id to pick the "finished" title and leave out
// the farewell picture, so a kind with another id gets the farewell.
const UninstallKind& UninstallKind::dataCleanup() {
    static const UninstallKind kind{"dataCleanup", Strings::UNINSTALL_KIND_RESET_DATA_TITLE(),
                                    Strings::UNINSTALL_KIND_RESET_DATA_DESCRIPTION(),
                                    Strings::UNINSTALL_KIND_RESET_DATA_FINAL_MESSAGE(),
                                    {uninstallTaskType<RemoveWexloHelperTask>(),
                                     uninstallTaskType<DeletePreferencesUninstallTask>(),
                                     uninstallTaskType<DeleteCachesUninstallTask>()},
                                    // The final message says the preferences went; a run that kept them says so.
                                    Strings::UNINSTALL_KIND_RESET_DATA_PREFERENCES_KEPT_FINAL_MESSAGE()};
    return kind;
}

// The kept-preferences sentence is left empty, as this kind has no preferences task that the user
// could cancel.
const UninstallKind& UninstallKind::basicUninstall() {
    static const UninstallKind kind{"basicUninstall", Strings::UNINSTALL_KIND_BASIC_TITLE(),
                                    Strings::UNINSTALL_KIND_BASIC_DESCRIPTION(),
                                    Strings::UNINSTALL_KIND_BASIC_FINAL_MESSAGE(),
                                    {uninstallTaskType<RemoveWexloHelperTask>(),
                                     uninstallTaskType<RemoveShellAppUninstallTask>()}};
    return kind;
}

// Helper first and application last, with the data tasks between them. The last member stays
// empty, which makes finalInformativeText() use the basic sentence even after the preferences task
// was cancelled.
const UninstallKind& UninstallKind::fullUninstall() {
    // The full kind closes with the basic kind's sentence, true whether the
    // preferences went or stayed.
    static const UninstallKind kind{"fullUninstall", Strings::UNINSTALL_KIND_FULL_TITLE(),
                                    Strings::UNINSTALL_KIND_FULL_DESCRIPTION(),
                                    Strings::UNINSTALL_KIND_BASIC_FINAL_MESSAGE(),
                                    {uninstallTaskType<RemoveWexloHelperTask>(),
                                     uninstallTaskType<DeletePreferencesUninstallTask>(),
                                     uninstallTaskType<DeleteCachesUninstallTask>(),
                                     uninstallTaskType<RemoveShellAppUninstallTask>()}};
    return kind;
}

} // namespace Wexlo
