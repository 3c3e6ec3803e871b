/*
 * Lets the user pick peripherals to send to another computer or to fetch from one, and follows the
 * transfers. Model changes reach refresh(), which remakes only the lists that differ from the last
 * snapshot, held in shown_. Transfer updates reach received(), which keeps one status per
 * peripheral and takes finished ones out of running_. Both end in updateControls(), which derives
 * texts, visibility and enabling from that state and from the checked rows. The rows themselves
 * hold the selection: start() reads the ids back from their properties and passes them to the
 * model.
 */
#include "WexUI/Qt/HostSwapPickerWindow.hpp"

#include "WexUI/HostSwap/HostSwapPickerModel.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace WexUI {

namespace {

using Strings = WexFoundation::LocalizedStrings;
using WexFoundation::FormatString;

// Names of the dynamic properties in which rows carry their ids, so that start() need not take
// object names apart.
constexpr const char* kPeripheralID = "hostSwapPeripheralID";
constexpr const char* kComputerID = "hostSwapComputerID";

QString qText(const std::string& value) { return QString::fromStdString(value); }

// A button reads '&' as its shortcut marker: names from outside keep theirs.
QString pickerButtonText(const std::string& value) { return qText(value).replace('&', "&&"); }

QLabel* pickerLabel(const std::string& value, const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Set before the text, so that a device or computer name containing markup is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(qText(value));
    return label;
}

// The font scaled, whether its size is given in points or in pixels.
QFont scaledFont(QFont font, double factor) {
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    } else {
        // pointSizeF() is not positive when the font was sized in pixels. Adding 0.5 rounds to the
        // nearest pixel: 13 at 0.85 gives 11.05, then 11.55, cut to 11. The lower bound of 1 keeps
        // the size valid for Qt.
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor + 0.5)));
    }
    return font;
}

QLabel* pickerFootnote(const std::string& value, const QString& name, QWidget* parent) {
    auto* label = pickerLabel(value, name, parent);
    label->setFont(scaledFont(label->font(), 0.85));
    return label;
}

// A named part laid out top to bottom; pickerLayout() gives its layout.
QWidget* pickerPart(const QString& name, QWidget* parent, int indent = 0) {
    auto* part = new QWidget(parent);
    part->setObjectName(name);
    auto* layout = new QVBoxLayout(part);
    layout->setContentsMargins(indent, 0, 0, 0);
    return part;
}

// The cast holds only for widgets made by pickerPart(), which gives them a QVBoxLayout; do not
// pass a widget with another layout.
QVBoxLayout* pickerLayout(QWidget* part) { return static_cast<QVBoxLayout*>(part->layout()); }

// The widget, added at the end of the part's layout.
template <class Widget>
Widget* added(QWidget* part, Widget* widget) {
    pickerLayout(part)->addWidget(widget);
    return widget;
}

QWidget* pickerRowList(const QString& name, QWidget* parent) {
    auto* list = pickerPart(name, parent, 8);
    pickerLayout(list)->setSpacing(4);
    return list;
}

// "Looking for other computers nearby…" and its footnote, one pair per direction.
QWidget* lookingMessage(const QString& direction, QWidget* parent) {
    // The direction ends the object names, as in "hostSwapPickerLooking.send", so the two pairs
    // can be told apart.
    auto* box = pickerPart("hostSwapPickerLookingBox." + direction, parent);
    auto* layout = pickerLayout(box);
    layout->addWidget(pickerLabel(Strings::loc_HostSwapLookingForOtherMacs(), "hostSwapPickerLooking." + direction, box));
    layout->addWidget(
        pickerFootnote(Strings::loc_HostSwapLookingForOtherMacsFootnote(), "hostSwapPickerLookingFootnote." + direction, box));
    return box;
}

void clearRows(QWidget* list) {
    // takeAt() only detaches an item, so the widget and the item are both deleted here. Deleting
    // at once, not later, means listRows() cannot find old rows beside the new ones. A deleted row
    // also loses the focus, which is why the fill methods note it first.
    while (auto* item = list->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

std::vector<QAbstractButton*> listRows(const QWidget* list) {
    // Children come in the order they were created, which is also the order shown, so the arrow
    // keys can step through this list. The computer headings among the remote rows are labels, not
    // buttons, and are left out.
    const auto found = list->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

std::vector<QAbstractButton*> checkedRows(const QWidget* list) {
    auto all = listRows(list);
    std::erase_if(all, [](QAbstractButton* row) { return !row->isChecked(); });
    return all;
}

std::vector<QString> checkedNames(const QWidget* list) {
    std::vector<QString> names;
    for (auto* row : checkedRows(list)) names.push_back(row->objectName());
    return names;
}

bool containsName(const std::vector<QString>& names, const QString& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A property that was never set reads as an empty string.
std::string rowProperty(const QObject* object, const char* name) { return object->property(name).toString().toStdString(); }

} // namespace

HostSwapPickerWindow::HostSwapPickerWindow(std::shared_ptr<HostSwapPickerModel> model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(std::move(model)) {
    setObjectName("hostSwapPickerWindow");
    setWindowTitle(qText(Strings::loc_HostSwapTitle()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeTitle());
    // The pages are shown and hidden rather than stacked, so that the window
    // takes the height of the page it shows.
    layout->addWidget(makeDisabledPage());
    layout->addWidget(makeMainPage());
    // Takes up spare height below the pages, so they stay at the top when the window is taller
    // than its content.
    layout->addStretch();
    setMinimumWidth(420);
    // Observing starts before the first snapshot is read, so a change between the two still queues
    // a refresh. Both need the widgets made above.
    followModel();
    refresh();
}

QWidget* HostSwapPickerWindow::makeTitle() {
    auto* title = pickerLabel(Strings::loc_HostSwapTitle(), "hostSwapPickerTitle", this);
    QFont titleFont = scaledFont(title->font(), 1.3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    return title;
}

// Host Swap switched off: only the offer to switch it on.
QWidget* HostSwapPickerWindow::makeDisabledPage() {
    disabledPage_ = new QWidget(this);
    disabledPage_->setObjectName("hostSwapPickerDisabledPage");
    auto* layout = new QVBoxLayout(disabledPage_);
    layout->addWidget(pickerLabel(Strings::loc_HostSwapDisabledMessage(), "hostSwapPickerDisabledMessage", disabledPage_));
    auto* enable = new QPushButton(qText(Strings::loc_HostSwapEnableButton()), disabledPage_);
    enable->setObjectName("hostSwapPickerEnable");
    // Only asks the model. The page changes when refresh() reads a snapshot that says Host Swap is
    // enabled.
    connect(enable, &QPushButton::clicked, this, [this] { model_->enableHostSwap(); });
    auto* enableRow = new QHBoxLayout;
    enableRow->addStretch();
    enableRow->addWidget(enable);
    layout->addLayout(enableRow);
    return disabledPage_;
}

QWidget* HostSwapPickerWindow::makeMainPage() {
    mainPage_ = pickerPart("hostSwapPickerMainPage", this);
    auto* layout = pickerLayout(mainPage_);
    question_ = pickerLabel(Strings::loc_HostSwapDirectionQuestion(), "hostSwapPickerQuestion", mainPage_);
    layout->addWidget(question_);
    layout->addLayout(makeDirectionRow());
    layout->addWidget(makeSendPage());
    layout->addWidget(makeReceivePage());
    // The footnote, hint and status labels start empty; updateControls() and updateHint() fill
    // them.
    footnote_ = pickerFootnote("", "hostSwapPickerFootnote", mainPage_);
    layout->addWidget(footnote_);
    hint_ = pickerFootnote("", "hostSwapPickerHint", mainPage_);
    layout->addWidget(hint_);
    status_ = pickerLabel("", "hostSwapPickerStatus", mainPage_);
    layout->addWidget(status_);
    layout->addLayout(makeButtonRow());
    return mainPage_;
}

QLayout* HostSwapPickerWindow::makeDirectionRow() {
    sendDirection_ = new QRadioButton(qText(Strings::loc_HostSwapDirectionSend()), mainPage_);
    sendDirection_->setObjectName("hostSwapPickerDirectionSend");
    // Checked before the signal is connected below: updateControls() would otherwise run while the
    // pages and buttons it touches do not exist yet.
    sendDirection_->setChecked(true);
    receiveDirection_ = new QRadioButton(qText(Strings::loc_HostSwapDirectionReceive()), mainPage_);
    receiveDirection_->setObjectName("hostSwapPickerDirectionReceive");
    auto* directions = new QButtonGroup(mainPage_);
    directions->addButton(sendDirection_);
    directions->addButton(receiveDirection_);
    // One connection is enough. The group is exclusive, so choosing to receive also switches this
    // button off and fires its signal.
    connect(sendDirection_, &QRadioButton::toggled, this, [this] { updateControls(); });
    auto* row = new QHBoxLayout;
    row->addWidget(sendDirection_);
    row->addWidget(receiveDirection_);
    row->addStretch();
    return row;
}

// This computer's peripherals, then the computers they can go to.
QWidget* HostSwapPickerWindow::makeSendPage() {
    sendPage_ = pickerPart("hostSwapPickerSendPage", mainPage_);
    localList_ = added(sendPage_, pickerRowList("hostSwapPickerLocalPeripherals", sendPage_));
    noLocal_ = added(sendPage_,
                     pickerLabel(Strings::loc_HostSwapNoLocalPeripheralsMessage(), "hostSwapPickerNoLocalPeripherals", sendPage_));
    sendToTitle_ = added(sendPage_, pickerLabel(Strings::loc_HostSwapSendTo(), "hostSwapPickerSendToTitle", sendPage_));
    destinationList_ = added(sendPage_, pickerRowList("hostSwapPickerDestinations", sendPage_));
    // Keeps at most one destination checked and tells start() which one. It is a child of the list
    // but not in its layout, so clearRows() leaves it alone while the rows come and go.
    destinations_ = new QButtonGroup(destinationList_);
    sendLooking_ = added(sendPage_, lookingMessage("send", sendPage_));
    return sendPage_;
}

// The nearby computers' peripherals, grouped by computer.
QWidget* HostSwapPickerWindow::makeReceivePage() {
    receivePage_ = pickerPart("hostSwapPickerReceivePage", mainPage_);
    remoteList_ = added(receivePage_, pickerRowList("hostSwapPickerRemotePeripherals", receivePage_));
    noRemote_ = added(receivePage_,
                      pickerLabel(Strings::loc_HostSwapNoRemotePeripheralsMessage(), "hostSwapPickerNoRemotePeripherals", receivePage_));
    receiveLooking_ = added(receivePage_, lookingMessage("receive", receivePage_));
    return receivePage_;
}

QLayout* HostSwapPickerWindow::makeButtonRow() {
    cancel_ = new QPushButton(qText(Strings::loc_CancelButtonTitle()), mainPage_);
    cancel_->setObjectName("hostSwapPickerCancel");
    cancel_->setAutoDefault(false);
    // The button has two jobs: during a transfer it cancels and leaves the window open, otherwise
    // it closes the window. The cast gives both branches the type void, since close() returns a
    // bool.
    connect(cancel_, &QPushButton::clicked, this, [this] { isTransferring() ? model_->cancel() : (void)close(); });
    action_ = new QPushButton(mainPage_);
    action_->setObjectName("hostSwapPickerAction");
    action_->setAutoDefault(false);
    connect(action_, &QPushButton::clicked, this, [this] { start(); });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel_);
    row->addWidget(action_);
    return row;
}

// The model calls from any thread: the window takes it in on the Qt thread.
void HostSwapPickerWindow::followModel() {
    // The callbacks may fire on another thread while the window is being destroyed, so they post
    // to the application object, not to the window. The pointer is tested only inside the posted
    // call, on the thread that deletes the window.
    const QPointer<HostSwapPickerWindow> self(this);
    observation_ = model_->observe([self] {
        QMetaObject::invokeMethod(qApp, [self] { if (self) self->refresh(); }, Qt::QueuedConnection);
    });
    transferObservation_ = model_->observeTransfers([self](const HostSwapPickerTransferUpdate& update) {
        // The update is captured by copy because the posted call can run after the observer has
        // returned.
        QMetaObject::invokeMethod(qApp, [self, update] { if (self) self->received(update); }, Qt::QueuedConnection);
    });
}

HostSwapPickerWindow::~HostSwapPickerWindow() {
    // Stops further notifications. Calls already posted still run, but find the guarded pointer
    // empty and do nothing.
    observation_.cancel();
    transferObservation_.cancel();
}

bool HostSwapPickerWindow::sending() const { return sendDirection_->isChecked(); }

void HostSwapPickerWindow::refresh() {
    auto snapshot = model_->snapshot();
    disabledPage_->setVisible(!snapshot.isHostSwapEnabled);
    mainPage_->setVisible(snapshot.isHostSwapEnabled);
    // A list is remade only if its part of the snapshot changed, because remaking deletes its
    // rows. Without an earlier snapshot all three are filled.
    if (!shown_ || shown_->localPeripherals != snapshot.localPeripherals) fillLocal(snapshot);
    if (!shown_ || shown_->destinations != snapshot.destinations) fillDestinations(snapshot);
    if (!shown_ || shown_->remoteGroups != snapshot.remoteGroups) fillRemote(snapshot);
    // Stored after the fills, which compare with the old snapshot and read the new one, and before
    // updateControls(), which takes the footnote's names from shown_.
    shown_ = std::make_unique<HostSwapPickerSnapshot>(std::move(snapshot));
    updateControls();
    // A list that grew while the window is open is not cut off; measured
    // once its new rows show, which the layout does on the next turn.
    QMetaObject::invokeMethod(
        this, [this] { if (isVisible() && sizeHint().height() > height()) resize(width(), sizeHint().height()); },
        Qt::QueuedConnection);
}

void HostSwapPickerWindow::addRow(QWidget* list, QAbstractButton* row) {
    row->setFocusPolicy(Qt::StrongFocus);
    // Lets eventFilter() see a row's arrow keys and focus changes before the row does.
    row->installEventFilter(this);
    // The fill methods restore a row's check before calling addRow(), so restoring it does not run
    // updateControls() on a half-made list.
    connect(row, &QAbstractButton::toggled, this, [this] { updateControls(); });
    // As wide as its text: a checkbox answers clicks on its box and text only.
    pickerLayout(list)->addWidget(row, 0, Qt::AlignLeft);
}

// A list made again keeps what was checked and the row that had the focus.
void HostSwapPickerWindow::fillLocal(const HostSwapPickerSnapshot& snapshot) {
    // Must be read before the rows are deleted. Rows are matched by object name, which contains
    // the peripheral's id, so a renamed or reordered peripheral stays checked and one that has
    // gone drops out of the selection.
    const auto checked = checkedNames(localList_);
    // With no focus, or focus outside this list, the name stays empty and matches no row, since
    // row names start with a fixed prefix. The focus is then left where it is.
    const QString focused = localList_->isAncestorOf(focusWidget()) ? focusWidget()->objectName() : QString();
    clearRows(localList_);
    for (const auto& peripheral : snapshot.localPeripherals) {
        auto* row = new QCheckBox(pickerButtonText(peripheral.name), localList_);
        row->setObjectName("hostSwapPickerLocalPeripheral." + qText(peripheral.id));
        row->setProperty(kPeripheralID, qText(peripheral.id));
        row->setChecked(containsName(checked, row->objectName()));
        addRow(localList_, row);
        if (row->objectName() == focused) row->setFocus();
    }
    localList_->setVisible(!snapshot.localPeripherals.empty());
    noLocal_->setVisible(snapshot.localPeripherals.empty());
}

void HostSwapPickerWindow::fillDestinations(const HostSwapPickerSnapshot& snapshot) {
    const auto checked = checkedNames(destinationList_);
    const QString focused = destinationList_->isAncestorOf(focusWidget()) ? focusWidget()->objectName() : QString();
    clearRows(destinationList_);
    for (const auto& computer : snapshot.destinations) {
        auto* row = new QRadioButton(pickerButtonText(computer.title()), destinationList_);
        row->setObjectName("hostSwapPickerDestination." + qText(computer.id));
        row->setProperty(kComputerID, qText(computer.id));
        // Joins the group before being checked, so that the group knows it as the checked button.
        // Deleted rows have already left the group by themselves.
        destinations_->addButton(row);
        row->setChecked(containsName(checked, row->objectName()));
        addRow(destinationList_, row);
        if (row->objectName() == focused) row->setFocus();
    }
    const bool none = snapshot.destinations.empty();
    sendToTitle_->setVisible(!none);
    destinationList_->setVisible(!none);
    // The looking message stands in for both the title and the list until a computer turns up.
    sendLooking_->setVisible(none);
}

void HostSwapPickerWindow::fillRemote(const HostSwapPickerSnapshot& snapshot) {
    const auto checked = checkedNames(remoteList_);
    const QString focused = remoteList_->isAncestorOf(focusWidget()) ? focusWidget()->objectName() : QString();
    clearRows(remoteList_);
    bool anyPeripheral = false;
    for (const auto& group : snapshot.remoteGroups) {
        // A computer with nothing to offer gets no heading, though it still counts as found when
        // the messages are chosen below.
        if (group.peripherals.empty()) continue;
        anyPeripheral = true;
        auto* heading = pickerLabel(group.computer.title(), "hostSwapPickerRemoteComputer." + qText(group.computer.id), remoteList_);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        remoteList_->layout()->addWidget(heading);
        for (const auto& peripheral : group.peripherals) {
            auto* row = new QCheckBox(pickerButtonText(peripheral.name), remoteList_);
            // The computer's id is part of the name, so the same peripheral id listed under two
            // computers gives two distinct rows whose checks are kept apart.
            row->setObjectName("hostSwapPickerRemotePeripheral." + qText(group.computer.id) + "." + qText(peripheral.id));
            row->setProperty(kComputerID, qText(group.computer.id));
            row->setProperty(kPeripheralID, qText(peripheral.id));
            row->setChecked(containsName(checked, row->objectName()));
            addRow(remoteList_, row);
            if (row->objectName() == focused) row->setFocus();
        }
    }
    remoteList_->setVisible(anyPeripheral);
    // No computers at all shows the looking message. Two computers without peripherals show the
    // message that there are none. One peripheral on either shows the list alone.
    receiveLooking_->setVisible(snapshot.remoteGroups.empty());
    noRemote_->setVisible(!snapshot.remoteGroups.empty() && !anyPeripheral);
}

bool HostSwapPickerWindow::movedAll() const {
    // The test for statuses matters because all_of is true for an empty list, which would make a
    // fresh window look finished. The test on running_ covers peripherals not yet heard from: with
    // two chosen and only the first reported as moved, the second is still in running_ and the
    // result is false.
    return running_.empty() && !statuses_.empty() &&
           std::all_of(statuses_.begin(), statuses_.end(), [](const Status& status) { return status.moved; });
}

void HostSwapPickerWindow::updateControls() {
    const bool send = sending();
    // Once every transfer moved its peripheral only their outcome shows: the
    // lists have changed under them and would contradict it.
    const bool done = movedAll();
    question_->setVisible(!done);
    sendDirection_->setVisible(!done);
    receiveDirection_->setVisible(!done);
    sendPage_->setVisible(send && !done);
    receivePage_->setVisible(!send && !done);
    footnote_->setVisible(!done);
    cancel_->setVisible(!done);
    if (shown_) {
        if (send) {
            // Names the first peripheral in the list as an example, whatever is checked; the
            // receiving text does the same with the first computer.
            footnote_->setText(qText(shown_->localPeripherals.empty()
                                        ? Strings::loc_HostSwapPickerFootnoteSendGeneric()
                                        : FormatString::format(Strings::loc_HostSwapPickerFootnoteSendFormat(),
                                                               shown_->localPeripherals.front().name)));
        } else {
            footnote_->setText(qText(shown_->remoteGroups.empty()
                                        ? Strings::loc_HostSwapPickerFootnoteReceiveGeneric()
                                        : FormatString::format(Strings::loc_HostSwapPickerFootnoteReceiveFormat(),
                                                               shown_->remoteGroups.front().computer.name)));
        }
    }
    const bool transferring = isTransferring();
    // The action button now serves to close the window: start() makes the same movedAll() test and
    // closes.
    if (done) {
        action_->setText(qText(Strings::loc_DoneButtonTitle()));
        action_->setEnabled(true);
    }
    // Direction and lists are locked during a transfer, so the choice on screen stays the one that
    // was started.
    sendDirection_->setEnabled(!transferring);
    receiveDirection_->setEnabled(!transferring);
    sendPage_->setEnabled(!transferring);
    receivePage_->setEnabled(!transferring);
    if (transferring) {
        action_->setText(qText(runningSend_ ? Strings::loc_HostSwapSendingProgress() : Strings::loc_HostSwapTransferringProgress()));
        action_->setEnabled(false);
    } else if (!done) {
        action_->setText(qText(send ? Strings::loc_HostSwapSendButton() : Strings::loc_HostSwapTransferButton()));
        // Sending needs a checked peripheral and a destination: two peripherals without a
        // destination leave the button off. Receiving needs only a checked row, because each row
        // carries its computer's id.
        action_->setEnabled(send ? !checkedRows(localList_).empty() && destinations_->checkedButton() != nullptr
                                 : !checkedRows(remoteList_).empty());
    }
    QStringList lines;
    // One line per peripheral, in the order their first updates came in.
    for (const auto& status : statuses_) lines << qText(status.text);
    status_->setText(lines.join('\n'));
    status_->setVisible(!lines.isEmpty());
    updateHint();
}

// The hint of the list the keys move in: choosing the destination, or
// checking peripherals.
void HostSwapPickerWindow::updateHint() {
    const bool send = sending();
    const bool rowsShown = send ? !listRows(localList_).empty() || !listRows(destinationList_).empty() : !listRows(remoteList_).empty();
    const auto* focused = focusWidget();
    // The destination hint shows while the focus is in that list, or when it is the only one with
    // rows. With the focus elsewhere, such as on a button, the peripheral hint is used.
    const bool choosingDestination = send && (destinationList_->isAncestorOf(focused) ||
                                              (listRows(localList_).empty() && !listRows(destinationList_).empty()));
    hint_->setText(qText(choosingDestination ? Strings::loc_HostSwapNavigationInstructionsDestination()
                                            : Strings::loc_HostSwapNavigationInstructionsSource()));
    hint_->setVisible(rowsShown && !movedAll());
}

void HostSwapPickerWindow::start() {
    // Tested first, because the button is enabled in the finished state too and would otherwise
    // begin another transfer.
    if (movedAll()) {
        close();
        return;
    }
    // The Return key comes here without going through the button, so the button's state has to be
    // checked again.
    if (!action_->isEnabled() || isTransferring()) return;
    // Lines from an earlier attempt go away, so a retry is judged by its own updates alone.
    statuses_.clear();
    running_.clear();
    runningSend_ = sending();
    if (runningSend_) {
        std::vector<std::string> peripherals;
        for (auto* row : checkedRows(localList_)) peripherals.push_back(rowProperty(row, kPeripheralID));
        // There is a checked button here: updateControls() enables the action for sending only
        // when a destination is checked, and that was tested above.
        const auto destination = rowProperty(destinations_->checkedButton(), kComputerID);
        running_ = peripherals;
        // Run before the model is called, so the old status lines are gone from the window before
        // the new transfer begins.
        updateControls();
        model_->startSend(peripherals, destination);
    } else {
        std::vector<HostSwapPickerRemoteChoice> choices;
        for (auto* row : checkedRows(remoteList_)) {
            choices.push_back({.computerID = rowProperty(row, kComputerID), .peripheralID = rowProperty(row, kPeripheralID)});
            running_.push_back(choices.back().peripheralID);
        }
        updateControls();
        model_->startReceive(choices);
    }
}

void HostSwapPickerWindow::received(const HostSwapPickerTransferUpdate& update) {
    const auto found = std::find_if(statuses_.begin(), statuses_.end(),
                                    [&](const Status& status) { return status.peripheralID == update.peripheralID; });
    using State = WexCore::ModernHostSwapTransferState;
    // Finishing is not enough: a transfer that ends in another state counts as not moved.
    // movedAll() then stays false, and the lists remain for another try.
    const bool moved = update.finished && (update.state.is<State::RemoteHostAcquiredDevice>() ||
                                           update.state.is<State::LocalDeviceAcquired>());
    // A peripheral's later updates replace its line in place, so progress does not pile up as new
    // lines.
    if (found == statuses_.end()) {
        statuses_.push_back({update.peripheralID, update.text(), moved});
    } else {
        found->text = update.text();
        found->moved = moved;
    }
    if (update.finished) std::erase(running_, update.peripheralID);
    updateControls();
}

// The keys work at once: the first row of the shown list takes the focus.
void HostSwapPickerWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // When sending, the local peripherals come first and the destinations are used if there are
    // none; when receiving, the remote list is used. An empty list leaves the focus alone.
    const auto first = listRows(sending() ? (listRows(localList_).empty() ? destinationList_ : localList_) : remoteList_);
    if (!first.empty()) first.front()->setFocus(Qt::OtherFocusReason);
}

void HostSwapPickerWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape follows the same rule as the Cancel button: stop a running transfer first, and
        // close only when there is none.
        if (isTransferring()) {
            model_->cancel();
        } else {
            close();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* row = qobject_cast<QRadioButton*>(focusWidget()); row && destinationList_->isAncestorOf(row)) {
            // Return on a destination picks it and sends in one step. Checking the row fires its
            // toggled signal, which runs updateControls() and can enable the action before start()
            // tests it.
            row->setChecked(true);
        }
        start();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Up and down move between the rows of one list; a row taking the focus
// shows that list's hint.
bool HostSwapPickerWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* row = qobject_cast<QAbstractButton*>(watched);
    // Only the hint changes here; the event then goes on to the row as usual.
    if (row && event->type() == QEvent::FocusIn) updateHint();
    if (!row || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) return QWidget::eventFilter(watched, event);
    // Rows are created with their list as parent, so the parent's buttons are the neighbours to
    // move between.
    const auto list = listRows(row->parentWidget());
    const auto at = std::find(list.begin(), list.end(), row);
    if (at == list.end()) return false;
    if (key == Qt::Key_Up && at != list.begin()) (*std::prev(at))->setFocus(Qt::TabFocusReason);
    if (key == Qt::Key_Down && std::next(at) != list.end()) (*std::next(at))->setFocus(Qt::TabFocusReason);
    // The key is swallowed at the ends as well, so the focus stops at the first and last rows
    // without wrapping. It also keeps the key from a radio button's own arrow handling, which can
    // change the checked button.
    return true;
}

HostSwapPickerWindowPresenter::HostSwapPickerWindowPresenter(std::shared_ptr<HostSwapPickerModel> model)
    : model_(std::move(model)) {}

// The window has no parent, so the presenter deletes it. If it has already closed and deleted
// itself, the pointer is null and nothing happens.
HostSwapPickerWindowPresenter::~HostSwapPickerWindowPresenter() { delete window_.data(); }

bool HostSwapPickerWindowPresenter::show() {
    // Widgets need a QApplication. With none, or with a plainer application object, nothing is
    // shown and the caller gets false.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // A window still open is reused with its selection and brought to the front. Closing deletes
    // it, so the next call starts with a new one.
    if (!window_) {
        window_ = new HostSwapPickerWindow(model_);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        window_->adjustSize();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

} // namespace WexUI
