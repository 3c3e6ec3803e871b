#pragma once

// The feedback form model as QML sees it: its published members as
// properties with change notification, the window's choices made by rule
// (content, bottom bar, attachment rows, status content) as properties too,
// and the model's actions as invokable methods. One adapter per window; it
// keeps the window's presentation flag (isShowingSubmissionStatus).
//
// GUARANTEES
// - Lives on the main queue's thread (the Qt loop), where the model lives;
//   properties change there, the derived ones after the model has stored
//   the change that caused them (recomputed once per burst of changes).
// - Writes from QML (subject, name, email, message, diagnosticsOptIn,
//   knownIssuesAcknowledged) go through the model's setters; the model's
//   value is what the property then shows.
// - Texts from the service and the user are handed over as they are: the
//   views show them as plain text.
// - The adapter holds the model strongly for the window's life; it owns
//   nothing else of it.
//
//   auto* adapter = new FeedbackFormViewModelAdapter(model, {.train = currentReleaseTrain()}, view);
//   view->setInitialProperties({{"viewModel", QVariant::fromValue(adapter)}});

#include "feedback-core/Form/FeedbackFormViewModel.hpp"

#include "WexUI/Qt/ModelAdapter.hpp"

#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexFoundation/Version/ReleaseTrain.hpp"

#include "WexBase/Cancellable.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace platform::defaults {
class Defaults;
}

namespace TellkitUI {

class FeedbackFormViewModelAdapter : public WexUI::ModelAdapter {
    Q_OBJECT

public:
    struct Options {
        WexFoundation::ReleaseTrain train = WexFoundation::currentReleaseTrain();
        // Where the once-only invitation flag lives; the app-group suite when null.
        platform::defaults::Defaults* groupDefaults = nullptr;
        // The platform level of the menu gate; SoftwareVersion::currentOS() when none.
        std::optional<LodoFoundation::SoftwareVersion> osVersion{};
        // The feedback client's invitation fetch (FeedbackAPIClient::fetchBetaSlackInfo);
        // asked on a worker queue, on the beta train only. None: nothing is asked.
        std::function<void(std::function<void(std::optional<TellkitCore::BetaSlackInfo>)>)> fetchBetaSlackInfo{};
    };

    FeedbackFormViewModelAdapter(std::shared_ptr<TellkitCore::FeedbackFormViewModel> model, Options options,
                                 QObject* parent = nullptr);
    ~FeedbackFormViewModelAdapter() override;

    const std::shared_ptr<TellkitCore::FeedbackFormViewModel>& model() const { return model_; }
    bool isShowingSubmissionStatus() const { return showingStatus_; }

    // The view's tasks when it is shown: load the form (the model ignores a
    // second load), and on the beta train fetch the invitation away from the
    // main thread and store it, none included, in the model on the main
    // thread. A result that arrives after the adapter's end is dropped.
    Q_INVOKABLE void start();
    // Picks the reason or frequency at that index of the model's lists.
    Q_INVOKABLE void selectReason(int index);
    Q_INVOKABLE void selectFrequency(int index);
    // The bottom bar's button: close (emits closeRequested), acknowledge, or
    // show the status and submit, in one update.
    Q_INVOKABLE void pressBarButton();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void addAttachment();
    // The row's user file, by its index among attachmentRows.
    Q_INVOKABLE void removeAttachment(int row);
    Q_INVOKABLE QString attachmentPath(int row) const;
    Q_INVOKABLE void stopDiagnosticItem(int index);
    // Whether the invitation pops up by itself now (once per user).
    Q_INVOKABLE bool claimInvitationPopUp();
    // Whether "Add Attachment" pops the menu up (diagnostics removed, level 14.4 or later).
    Q_INVOKABLE bool addAttachmentOffersMenu() const;

signals:
    void closeRequested();

protected:
    QVariant updateValue(const QString& key, const QVariant& input) override;

private:
    void scheduleRefresh();
    void refresh();

    std::shared_ptr<TellkitCore::FeedbackFormViewModel> model_;
    Options options_;
    bool showingStatus_ = false;
    bool refreshScheduled_ = false;
    WexBase::Cancellable changes_;
    // Asks for the invitation; a fetch under way outlives the adapter.
    platform::dispatch::DispatchQueue invitationWorker_{"FeedbackInvitation"};
};

} // namespace TellkitUI
