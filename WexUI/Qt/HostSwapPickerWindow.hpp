#pragma once

// The Host Swap picker over a HostSwapPickerModel: "What would you like to
// do?" Send or Receive. Send lists this computer's peripherals (checkboxes)
// and the computers they can go to (one to choose, sleeping and not
// connected ones marked); Receive lists the nearby computers' peripherals
// (checkboxes). The action button ("Send" / "Transfer") starts the
// transfers and reads "Sending…" / "Transferring…" while they run; each
// transfer's long state text, errors included, shows as it arrives. Once
// every one has moved its peripheral, only their texts show, with "Done",
// which closes the window; after a failure or a cancel the lists show again
// to try once more. Where a list would be empty its message shows instead;
// while Host Swap is off only the prompt to switch it on shows.
//
// Keys: shown, the first row of the list has the focus; up and down move
// between the rows of a list, space checks the row,
// return chooses the destination row and starts what the action button
// starts; Escape cancels the running transfers, or closes the window when
// none runs. Every text is plain text (names come from other computers).
//
// Objects by name: "hostSwapPickerDisabledMessage" (QLabel),
// "hostSwapPickerEnable" (QPushButton); "hostSwapPickerDirectionSend",
// "hostSwapPickerDirectionReceive" (QRadioButton);
// "hostSwapPickerLocalPeripheral.<id>" (QCheckBox),
// "hostSwapPickerDestination.<id>" (QRadioButton),
// "hostSwapPickerRemoteComputer.<computer id>" (QLabel),
// "hostSwapPickerRemotePeripheral.<computer id>.<peripheral id>" (QCheckBox);
// the messages "hostSwapPickerNoLocalPeripherals",
// "hostSwapPickerNoRemotePeripherals", "hostSwapPickerLooking.send|receive"
// and "hostSwapPickerLookingFootnote.send|receive"; "hostSwapPickerFootnote",
// "hostSwapPickerHint", "hostSwapPickerStatus" (QLabel);
// "hostSwapPickerCancel", "hostSwapPickerAction" (QPushButton).
//
// THREADS: made, shown and ended on the Qt thread; the model may call back
// from any thread (the window takes it in on the Qt thread).
//
//   HostSwapPickerWindowPresenter picker(model);
//   picker.show();

#include "WexBase/Cancellable.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLayout;
class QPushButton;
class QRadioButton;

namespace WexUI {

class HostSwapPickerModel;
struct HostSwapPickerSnapshot;
struct HostSwapPickerTransferUpdate;

class HostSwapPickerWindow : public QWidget {
public:
    explicit HostSwapPickerWindow(std::shared_ptr<HostSwapPickerModel> model, QWidget* parent = nullptr);
    ~HostSwapPickerWindow() override;

    // Whether transfers started here are still running.
    bool isTransferring() const { return !running_.empty(); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Status {
        std::string peripheralID;
        std::string text;
        // Its transfer ended with the peripheral on the other side.
        bool moved = false;
    };

    // The constructor's steps: each part made and its members set.
    QWidget* makeTitle();
    QWidget* makeDisabledPage();
    QWidget* makeMainPage();
    QLayout* makeDirectionRow();
    QWidget* makeSendPage();
    QWidget* makeReceivePage();
    QLayout* makeButtonRow();
    void followModel();

    // Every transfer started here has ended, each having moved its peripheral.
    bool movedAll() const;
    void refresh();
    void received(const HostSwapPickerTransferUpdate& update);
    void fillLocal(const HostSwapPickerSnapshot& snapshot);
    void fillDestinations(const HostSwapPickerSnapshot& snapshot);
    void fillRemote(const HostSwapPickerSnapshot& snapshot);
    void updateControls();
    void updateHint();
    void start();
    bool sending() const;
    void addRow(QWidget* list, QAbstractButton* row);

    std::shared_ptr<HostSwapPickerModel> model_;
    WexBase::Cancellable observation_;
    WexBase::Cancellable transferObservation_;
    // What the lists show now; a list is made again only when its part changes.
    std::unique_ptr<HostSwapPickerSnapshot> shown_;

    QWidget* disabledPage_ = nullptr;
    QWidget* mainPage_ = nullptr;
    QLabel* question_ = nullptr;
    QRadioButton* sendDirection_ = nullptr;
    QRadioButton* receiveDirection_ = nullptr;
    QWidget* sendPage_ = nullptr;
    QWidget* receivePage_ = nullptr;
    QWidget* localList_ = nullptr;
    QWidget* destinationList_ = nullptr;
    QWidget* remoteList_ = nullptr;
    QButtonGroup* destinations_ = nullptr;
    QLabel* noLocal_ = nullptr;
    QLabel* noRemote_ = nullptr;
    QWidget* sendLooking_ = nullptr;
    QWidget* receiveLooking_ = nullptr;
    QWidget* sendToTitle_ = nullptr;
    QLabel* footnote_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* action_ = nullptr;

    // The transfers started here that have not finished, by peripheral id.
    std::vector<std::string> running_;
    bool runningSend_ = false;
    // Each transfer's latest text, in the order they first reported.
    std::vector<Status> statuses_;
};

// One picker window at a time: showing it again raises the open one. On the
// Qt thread; a process without a widget application object shows nothing.
class HostSwapPickerWindowPresenter {
public:
    explicit HostSwapPickerWindowPresenter(std::shared_ptr<HostSwapPickerModel> model);
    ~HostSwapPickerWindowPresenter();
    HostSwapPickerWindowPresenter(const HostSwapPickerWindowPresenter&) = delete;
    HostSwapPickerWindowPresenter& operator=(const HostSwapPickerWindowPresenter&) = delete;

    // False when no window can be shown.
    bool show();
    // The open window, none when it is closed.
    HostSwapPickerWindow* window() const { return window_.data(); }

private:
    std::shared_ptr<HostSwapPickerModel> model_;
    QPointer<HostSwapPickerWindow> window_;
};

} // namespace WexUI
