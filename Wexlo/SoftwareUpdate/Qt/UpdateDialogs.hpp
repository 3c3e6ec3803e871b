#pragma once

// The dialogs of an update session of tarball builds, over Qt Widgets: the
// offer of a newer build (its version, a "Release Notes" link and
// "Download"), the verified download ("Show in Folder"), the up-to-date
// note and failures. Each dialog is modeless, one at a time, and replies
// once when it closes, on the main queue (the Qt loop). Every text is plain.
//
// Object names, for tests and accessibility: "updateDialog", "updateTitle",
// "updateText", "releaseNotesButton", "downloadButton", "notNowButton",
// "showInFolderButton", "okButton".

#include "software-update/UpdateUserInterface.hpp"

#include <functional>
#include <string>
#include <string_view>

class QDialog;
class QString;

namespace Wexlo {

class UpdateDialogs final : public WexSoftwareUpdate::UpdateUserInterface {
public:
    // Opens a link or a folder (an https: or file: URL) with the desktop.
    using OpenURL = std::function<bool(std::string_view url)>;

    UpdateDialogs(OpenURL openURL, std::string currentVersion);
    ~UpdateDialogs() override;

    void showUpdateFound(const WexSoftwareUpdate::AppcastItem& item, std::function<void(bool download)> reply) override;
    void showDownloaded(const WexSoftwareUpdate::AppcastItem& item, const std::filesystem::path& file,
                        std::function<void()> closed) override;
    void showUpToDate(std::function<void()> closed) override;
    void showFailure(const WexBase::DomainError& failure, std::function<void()> closed) override;

    // The dialog on screen, if any (tests).
    QDialog* currentDialog() const { return dialog_; }

private:
    // A dialog with one "OK".
    void showNote(const QString& title, const QString& text, std::function<void()> closed);

    const OpenURL openURL_;
    const std::string currentVersion_;
    QDialog* dialog_ = nullptr;
};

} // namespace Wexlo
