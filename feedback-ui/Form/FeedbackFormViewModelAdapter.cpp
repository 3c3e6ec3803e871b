/*
 * Bridges the form model to QML in both directions. Simple members are bound straight to their
 * publishers, while values that combine several members are recomputed together in `refresh`. A
 * model announcement passes through two queued calls before that happens, so the model has stored
 * its change and a burst costs one pass. Invokable methods check their index or button against the
 * model's present data, then act on the model, whose announcement brings the new values back. The
 * one piece of presentation state kept here, showingStatus_, is not announced by the model and
 * needs a direct refresh.
 */
#include "feedback-ui/Form/FeedbackFormViewModelAdapter.hpp"

#include "feedback-ui/Form/AttachmentRows.hpp"
#include "feedback-ui/Form/BetaSlackInvitationPopUp.hpp"
#include "feedback-ui/Form/FeedbackBottomBarButton.hpp"
#include "feedback-ui/Form/FeedbackFormContent.hpp"
#include "feedback-ui/Form/SubmissionStatusContent.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"

#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

namespace TellkitUI {

namespace {

using Model = TellkitCore::FeedbackFormViewModel;

QString text(const std::string& value) { return QString::fromStdString(value); }

const char* contentName(FeedbackFormContent::Kind kind) {
    switch (kind) {
    case FeedbackFormContent::Kind::preparing:
        return "preparing";
    case FeedbackFormContent::Kind::failure:
        return "failure";
    case FeedbackFormContent::Kind::knownIssues:
        return "knownIssues";
    case FeedbackFormContent::Kind::form:
        return "form";
    case FeedbackFormContent::Kind::submissionStatus:
        return "submissionStatus";
    }
    // Reached only by a value outside the enumeration; the switch has no default so that a
    // compiler can warn about a kind without a name.
    return "";
}

const char* statusName(SubmissionStatusContent::Kind kind) {
    switch (kind) {
    case SubmissionStatusContent::Kind::progress:
        return "progress";
    case SubmissionStatusContent::Kind::diagnosis:
        return "diagnosis";
    case SubmissionStatusContent::Kind::submitted:
        return "submitted";
    case SubmissionStatusContent::Kind::failed:
        return "failed";
    }
    return "";
}

// Keeps the list's order, so an index chosen among the titles is valid for the model's list as
// well.
template <class List>
QStringList titles(const List& list) {
    QStringList result;
    for (const auto& entry : list) result << text(entry.title);
    return result;
}

// Matches on id alone, so an entry whose title differs still counts as selected. The first match
// wins, and -1 means the selection is not in the list, for example while the list is still empty.
template <class List, class Entry>
int indexOf(const List& list, const Entry& selected) {
    for (std::size_t index = 0; index < list.size(); ++index)
        if (list[index].id == selected.id) return static_cast<int>(index);
    return -1;
}

// Runs work as an item of the main queue, which the model belongs to (the
// Qt loop drives that queue; from outside its items sync() runs it here).
void onMainQueue(const std::function<void()>& work) {
    const auto& queue = platform::dispatch::mainQueue();
    // Work runs directly when already on the queue, because a sync from inside one of its own
    // items would wait for itself. Either way the work is finished on return, which lets callers
    // capture locals by reference.
    if (queue.isCurrent()) work();
    else queue.sync(work);
}

QVariant invitationMap(const std::optional<TellkitCore::BetaSlackInfo>& info) {
    // No invitation becomes an invalid QVariant, which QML sees as undefined. A disabled one is
    // still passed on, with enabled set to false.
    if (!info) return {};
    return QVariantMap{{"enabled", info->enabled},
                       {"url", text(info->url.absoluteString)},
                       {"title", text(info->title)},
                       {"message", text(info->message)}};
}

} // namespace

FeedbackFormViewModelAdapter::FeedbackFormViewModelAdapter(std::shared_ptr<Model> model, Options options,
                                                           QObject* parent)
    : WexUI::ModelAdapter(this, parent), model_(std::move(model)), options_(options) {
    expose("subject", model_->subject().publisher());
    expose("name", model_->name().publisher());
    expose("email", model_->email().publisher());
    expose("message", model_->message().publisher());
    expose("stateDescription", model_->stateDescription().publisher());
    expose("knownIssuesAcknowledged", model_->knownIssuesAcknowledged().publisher());
    expose("diagnosticsOptIn", model_->diagnosticsOptIn().publisher());
    // Reasons and frequencies are reduced to their titles; the ids stay on this side and selection
    // comes back as an index.
    expose("reasonTitles", model_->reasons().publisher(),
           [](const std::vector<TellkitCore::Feedback::Reason>& reasons) { return QVariant(titles(reasons)); });
    expose("frequencyTitles", model_->frequencies().publisher(),
           [](const std::vector<TellkitCore::Feedback::ReproductionFrequency>& list) { return QVariant(titles(list)); });
    // The subscription holds a QPointer and not a bare this, so a queued call that runs after the
    // adapter is gone finds null and does nothing.
    changes_ = model_->objectWillChange().sink([guard = QPointer<FeedbackFormViewModelAdapter>(this)](const bool&) {
        // Announced before the model stores: read it once the event is over.
        QMetaObject::invokeMethod(
            guard.data(),
            [guard] {
                if (guard) guard->scheduleRefresh();
            },
            Qt::QueuedConnection);
    });
    // Fills the derived properties at once, so they exist before the model announces its first
    // change.
    refresh();
}

// Ends the subscription before the members are destroyed, so no further announcement is delivered
// to this adapter.
FeedbackFormViewModelAdapter::~FeedbackFormViewModelAdapter() { changes_.cancel(); }

// Joins a burst into one refresh. If three announcements come in one event, three calls to this
// method are queued; the first sets the flag and posts the refresh behind the other two, which
// then return early.
void FeedbackFormViewModelAdapter::scheduleRefresh() {
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void FeedbackFormViewModelAdapter::refresh() {
    // Cleared before the model is read, so a change announced during this pass can schedule
    // another one.
    refreshScheduled_ = false;
    const Model& model = *model_;
    // One copy of the draft serves the reason, the frequency and the invitation below, so they
    // describe the same selection.
    const auto feedback = model.feedback().value();

    const auto content = FeedbackFormContent::choose(FeedbackFormContent::Inputs::of(model, showingStatus_));
    insert("contentKind", QString::fromLatin1(contentName(content.kind)));
    insert("contentMessage", text(content.message));
    insert("offersCheckForUpdates", content.offersCheckForUpdates);

    const auto button = FeedbackBottomBarButton::forModel(FeedbackBottomBarButton::Inputs::of(model));
    insert("barShowsButton", button.has_value());
    // Without a button the title is reset to empty and enabled to false, so nothing of the
    // previous button lingers.
    insert("barTitle", button ? text(button->title) : QString());
    insert("barEnabled", button && button->enabled);

    insert("reasonIndex", indexOf(model.reasons().value(), feedback.reason));
    insert("frequencyIndex", indexOf(model.frequencies().value(), feedback.reproductionFrequency));
    insert("requiresFrequency", feedback.reason.requiresFrequency.value_or(false));

    const auto rows = AttachmentRows::of(model);
    QVariantList rowList;
    // Every item is passed on in order, the diagnostics row included, so a position in this list
    // is the row number that removeAttachment and attachmentPath expect.
    for (const auto& item : rows.items)
        rowList << QVariantMap{{"isDiagnostics", item.isDiagnostics()},
                               {"name", text(item.name())},
                               {"path", text(item.filePath().value_or(""))}};
    insert("attachmentRows", rowList);
    insert("showsAttachmentHint", rows.showsHint);

    // Computed whichever content is shown, so the status values are already current when the
    // window switches to them.
    const auto status = SubmissionStatusContent::of(model.state().value(), model.stateDescription().value(),
                                                    model.unsentAttachments().value());
    insert("statusKind", QString::fromLatin1(statusName(status.kind)));
    insert("statusText", text(status.text));
    QStringList unsent;
    for (const auto& name : status.unsentAttachments) unsent << text(name);
    insert("unsentAttachments", unsent);
    QVariantList diagnosticRows;
    for (const auto& item : model.diagnosticItems().value()) {
        const auto row = DiagnosticRowContent::of(item);
        // The instructions are dereferenced on the strength of showsInstructions, which must
        // therefore be true only for an item that has them.
        diagnosticRows << QVariantMap{{"title", text(item.id())},
                                      {"spinner", row.glyph == DiagnosticRowContent::Glyph::spinner},
                                      {"glyph", QString::fromLatin1(artworkName(row.glyph))},
                                      {"showsStop", row.showsStop},
                                      {"instructions", row.showsInstructions ? text(*item.instructions()) : QString()}};
    }
    insert("diagnosticRows", diagnosticRows);
    // Filtered by the selected reason, so changing the reason can make the invitation appear or
    // vanish without any change to the model's own value.
    insert("invitation", invitationMap(invitationForStatus(feedback.reason, model.slack().value())));
}

// Routes a write from QML to the matching setter. For a key without a setter the input is dropped
// and the present value returned. A new writable property needs both an expose call in the
// constructor and a branch here.
QVariant FeedbackFormViewModelAdapter::updateValue(const QString& key, const QVariant& input) {
    if (key == "subject") model_->setSubject(input.toString().toStdString());
    else if (key == "name") model_->setName(input.toString().toStdString());
    else if (key == "email") model_->setEmail(input.toString().toStdString());
    else if (key == "message") model_->setMessage(input.toString().toStdString());
    else if (key == "diagnosticsOptIn") model_->setDiagnosticsOptIn(input.toBool());
    else if (key == "knownIssuesAcknowledged") model_->setKnownIssuesAcknowledged(input.toBool());
    else return value(key); // every other property is read-only
    return input;
}

void FeedbackFormViewModelAdapter::start() {
    // Loading is requested before the early return below, so the form loads on every train.
    onMainQueue([&] { model_->loadForm(); });
    if (options_.train != WexFoundation::ReleaseTrain::beta || !options_.fetchBetaSlackInfo) return;
    // The job takes copies of the fetch function and the guard, so it does not reach into options_
    // from the worker queue.
    invitationWorker_.async([fetch = options_.fetchBetaSlackInfo, guard = QPointer<FeedbackFormViewModelAdapter>(this)] {
        fetch([guard](std::optional<TellkitCore::BetaSlackInfo> info) {
            // The answer may come on another thread, so it is posted to the adapter's thread, and
            // the guard is tested there, where the adapter lives.
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, info = std::move(info)] {
                    if (guard) guard->model_->setSlack(info);
                },
                Qt::QueuedConnection);
        });
    });
}

void FeedbackFormViewModelAdapter::selectReason(int index) {
    const auto reasons = model_->reasons().value();
    // An index outside the list is ignored, including the -1 that reasonIndex uses for no
    // selection.
    if (index < 0 || static_cast<std::size_t>(index) >= reasons.size()) return;
    // The draft is copied, changed in one field and stored whole, so the user's other entries
    // survive.
    auto draft = model_->feedback().value();
    draft.reason = reasons[static_cast<std::size_t>(index)];
    model_->setFeedback(std::move(draft));
}

void FeedbackFormViewModelAdapter::selectFrequency(int index) {
    const auto frequencies = model_->frequencies().value();
    // The same rule as for reasons: an index that no longer fits the list leaves the draft
    // untouched.
    if (index < 0 || static_cast<std::size_t>(index) >= frequencies.size()) return;
    auto draft = model_->feedback().value();
    draft.reproductionFrequency = frequencies[static_cast<std::size_t>(index)];
    model_->setFeedback(std::move(draft));
}

void FeedbackFormViewModelAdapter::pressBarButton() {
    // Worked out afresh from the model, because the bar's properties may lag behind by a queued
    // refresh. A press on a button that has since gone or become disabled does nothing.
    const auto button = FeedbackBottomBarButton::forModel(FeedbackBottomBarButton::Inputs::of(*model_));
    if (!button || !button->enabled) return;
    switch (button->action) {
    case FeedbackBottomBarButton::Action::close:
        emit closeRequested();
        return;
    case FeedbackBottomBarButton::Action::acknowledgeKnownIssues:
        model_->setKnownIssuesAcknowledged(true);
        return;
    case FeedbackBottomBarButton::Action::submit:
        // The status replaces the form in the same update as the submission starts.
        showingStatus_ = true;
        // Returns only after submit has been called, so the refresh that follows reads the state
        // the submission left behind.
        onMainQueue([&] { model_->submit(); });
        // Called directly and not scheduled, since showingStatus_ belongs to the adapter and
        // changing it announces nothing. The flag is not reset afterwards, so a failed submission
        // stays in the status view.
        refresh();
        return;
    }
}

void FeedbackFormViewModelAdapter::retry() {
    onMainQueue([&] { model_->retry(); });
}

void FeedbackFormViewModelAdapter::addAttachment() {
    onMainQueue([&] { model_->addAttachment(); });
}

void FeedbackFormViewModelAdapter::removeAttachment(int row) {
    // The rows are rebuilt by the same rule that filled attachmentRows, so the number means the
    // same thing. With diagnostics in row 0, row 1 is the first user file.
    const auto rows = AttachmentRows::of(*model_);
    if (row < 0 || static_cast<std::size_t>(row) >= rows.items.size()) return;
    // The diagnostics row has no attachment and is left alone. The pointer leads into the local
    // rows, which outlive the call because onMainQueue waits for the work.
    if (const auto* attachment = rows.items[static_cast<std::size_t>(row)].attachment())
        onMainQueue([&] { model_->removeCustomAttachment(*attachment); });
}

// Gives an empty string for a row out of range as well as for the diagnostics row, so callers need
// to test for that.
QString FeedbackFormViewModelAdapter::attachmentPath(int row) const {
    const auto rows = AttachmentRows::of(*model_);
    if (row < 0 || static_cast<std::size_t>(row) >= rows.items.size()) return {};
    return text(rows.items[static_cast<std::size_t>(row)].filePath().value_or(""));
}

void FeedbackFormViewModelAdapter::stopDiagnosticItem(int index) {
    const auto items = model_->diagnosticItems().value();
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return;
    const auto& item = items[static_cast<std::size_t>(index)];
    // Only a running item that offers a stop function is stopped; the first pair of parentheses
    // fetches that function and the second runs it.
    if (item.state().kind() == TellkitCore::DiagnosisItem::State::Case::running && item.stop()) item.stop()();
}

bool FeedbackFormViewModelAdapter::claimInvitationPopUp() {
    auto* suite = options_.groupDefaults ? options_.groupDefaults : &WexFoundation::wexloGroupDefaults();
    const auto feedback = model_->feedback().value();
    // Asking has a lasting effect, so call this only when ready to show the invitation. For reason
    // id 3 the filter passes no invitation, claim returns false before writing, and the one chance
    // is kept for a later report.
    return BetaSlackInvitationPopUp(*suite).claim(options_.train, invitationForStatus(feedback.reason, model_->slack().value()));
}

bool FeedbackFormViewModelAdapter::addAttachmentOffersMenu() const {
    static const LodoFoundation::SoftwareVersion menusFromViews{14, 4, 0};
    const auto os = options_.osVersion.value_or(LodoFoundation::SoftwareVersion::currentOS());
    // All three conditions must hold: on 14.3 the answer is false whatever the form says, and on
    // 14.4.0 it is true once the reason needs diagnostics and the user has opted out.
    return os >= menusFromViews && model_->feedbackRequiresAnyDiagnostics() && !model_->diagnosticsOptIn().value();
}

} // namespace TellkitUI
