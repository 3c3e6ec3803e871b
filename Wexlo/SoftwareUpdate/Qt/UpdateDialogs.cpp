/*
 * Shows the software update's messages as modeless dialogs: an update found, a finished download,
 * no newer version, or a failure. Each show method builds its dialog with one shared builder,
 * keeps the pointer, shows the window and returns at once. The answer comes later, when the dialog
 * finishes: the kept pointer is cleared first and the caller's function runs after that. Dialogs
 * delete themselves on closing, so the destructor only has to delete one that is still open, and
 * the caller's function is then not called.
 */
#include "Wexlo/SoftwareUpdate/Qt/UpdateDialogs.hpp"

#include "wexlo/BuildSettings.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace Wexlo {

namespace {

// The role only guides where the box places the button; the choice is told by the button's index
// in the list.
struct UpdateDialogButton {
    const char* objectName;
    QString title;
    QDialogButtonBox::ButtonRole role;
};

QLabel* plainUpdateLabel(const QString& text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Version texts and error descriptions end up in these labels. Qt would otherwise guess the
    // format and render markup in them; as plain text, "<b>2.0</b>" appears letter for letter.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    label->setObjectName(objectName);
    return label;
}

// A modeless dialog with a bold title, a text and buttons (the first is the
// default); `chosen` gets the index of the button that closed it, or -1 when
// the window was closed otherwise. The dialog deletes itself when closed.
QDialog* makeUpdateDialog(const QString& title, const QString& text, const std::vector<UpdateDialogButton>& buttons,
                    std::function<void(int chosen)> chosen) {
    auto* dialog = new QDialog();
    dialog->setObjectName("updateDialog");
    dialog->setWindowTitle(QString::fromUtf8(wexlo::build::productWord));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(380);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = plainUpdateLabel(title, "updateTitle", dialog);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(plainUpdateLabel(text, "updateText", dialog));
    auto* box = new QDialogButtonBox(dialog);
    // Shared by the click handlers and the finish handler, which all outlive this function. It
    // stays -1 unless a button is clicked.
    auto result = std::make_shared<int>(-1);
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        auto* button = box->addButton(buttons[index].title, buttons[index].role);
        button->setObjectName(buttons[index].objectName);
        button->setDefault(index == 0);
        // The index is stored before close(), because closing emits finished, which reads it at
        // once. A click on the second button stores 1, and `chosen` gets 1.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, result, index] {
            *result = static_cast<int>(index);
            dialog->close();
        });
    }
    layout->addWidget(box);
    // The dialog's own result code is ignored: close() ends in a rejection whichever button was
    // clicked, so it could not tell them apart.
    QObject::connect(dialog, &QDialog::finished, dialog, [result, chosen = std::move(chosen)](int) { chosen(*result); });
    return dialog;
}

} // namespace

UpdateDialogs::UpdateDialogs(OpenURL openURL, std::string currentVersion)
    : openURL_(std::move(openURL)), currentVersion_(std::move(currentVersion)) {}

// Qt does not emit finished for a dialog deleted while visible, so no handler runs into this
// object during its destruction. After a normal close the pointer is null and this does nothing.
UpdateDialogs::~UpdateDialogs() { delete dialog_; }

void UpdateDialogs::showUpdateFound(const WexSoftwareUpdate::AppcastItem& item, std::function<void(bool)> reply) {
    // The feed's version text is not shown yet: only the download's
    // verified signature vouches for it (the downloaded note names it).
    const QString product = QString::fromUtf8(wexlo::build::productWord);
    auto* dialog = makeUpdateDialog(
        QStringLiteral("A new version of %1 is available").arg(product),
        QStringLiteral("A newer %1 is available; you have %2. Download it, and once its signature is verified, "
                       "install it as you installed this one.")
            .arg(product, QString::fromStdString(currentVersion_)),
        {{"downloadButton", QStringLiteral("Download"), QDialogButtonBox::AcceptRole},
         {"notNowButton", QStringLiteral("Not Now"), QDialogButtonBox::RejectRole}},
        [this, reply = std::move(reply)](int chosen) {
            // Cleared before the reply, which may show the next dialog; clearing afterwards would
            // wipe out that one's pointer.
            dialog_ = nullptr;
            // Only Download, index 0, replies true. Not Now (1) and closing the window (-1) both
            // reply false.
            reply(chosen == 0);
        });
    // The item's own notes are preferred to the full ones; with neither link there is no button.
    const auto link = item.releaseNotesURL ? item.releaseNotesURL : item.fullReleaseNotesURL;
    if (link) {
        auto* notes = new QPushButton(QStringLiteral("Release Notes"), dialog);
        notes->setObjectName("releaseNotesButton");
        notes->setFlat(true);
        // Opens the notes without closing the dialog or touching the choice. The link is copied
        // because the item is only borrowed for this call.
        QObject::connect(notes, &QPushButton::clicked, dialog, [open = openURL_, url = *link] { open(url); });
        // The heading is at 0, the text at 1 and the button box at 2, so inserting at 2 puts the
        // notes between the text and the box. The cast holds because the builder always makes a
        // QVBoxLayout.
        static_cast<QVBoxLayout*>(dialog->layout())->insertWidget(2, notes, 0, Qt::AlignLeft);
    }
    dialog_ = dialog;
    dialog->show();
}

void UpdateDialogs::showDownloaded(const WexSoftwareUpdate::AppcastItem& item, const std::filesystem::path& file,
                                   std::function<void()> closed) {
    // Worked out now, as the path is only borrowed and the dialog outlives the call.
    const std::string folder = file.parent_path().string();
    auto* dialog = makeUpdateDialog(
        QStringLiteral("%1 %2 is downloaded")
            .arg(QString::fromUtf8(wexlo::build::productWord), QString::fromStdString(item.displayVersion)),
        QStringLiteral("Its signature is verified. The file is %1.").arg(QString::fromStdString(file.string())),
        {{"showInFolderButton", QStringLiteral("Show in Folder"), QDialogButtonBox::AcceptRole},
         {"okButton", QStringLiteral("OK"), QDialogButtonBox::RejectRole}},
        [this, open = openURL_, folder, closed = std::move(closed)](int chosen) {
            dialog_ = nullptr;
            if (chosen == 0) open(QUrl::fromLocalFile(QString::fromStdString(folder)).toString().toStdString());
            closed();
        });
    dialog_ = dialog;
    dialog->show();
}

void UpdateDialogs::showUpToDate(std::function<void()> closed) {
    showNote(QStringLiteral("You're up to date!"),
             QStringLiteral("%1 %2 is the newest version.")
                 .arg(QString::fromUtf8(wexlo::build::productWord), QString::fromStdString(currentVersion_)),
             std::move(closed));
}

void UpdateDialogs::showFailure(const WexBase::DomainError& failure, std::function<void()> closed) {
    showNote(QStringLiteral("Update failed"), QString::fromStdString(failure.errorDescription()), std::move(closed));
}

// The choice is ignored, so OK and closing the window both just run `closed`, once the pointer is
// cleared.
void UpdateDialogs::showNote(const QString& title, const QString& text, std::function<void()> closed) {
    auto* dialog = makeUpdateDialog(title, text, {{"okButton", QStringLiteral("OK"), QDialogButtonBox::AcceptRole}},
                                    [this, closed = std::move(closed)](int) {
                                        dialog_ = nullptr;
                                        closed();
                                    });
    dialog_ = dialog;
    dialog->show();
}

} // namespace Wexlo
