#pragma once

// The add / remove / edit strip under a list: three borderless buttons with
// a short separator after each, flush left on the text background, under a
// one-pixel border. The host hides, enables and labels the buttons and sets
// the callbacks; each callback gets the clicked button and does nothing by
// default.
//
// GUARANTEES
// - Add and remove are 30 wide, edit at least 40, all 30 high; separators
//   are 14 high. A hidden button or separator leaves no gap.
// - Inside a RoundedBox (searched from the parent's parent up) the footer's
//   bottom corners are clipped to the box's radius; elsewhere it stays square.
//   Checked again when the footer is shown, resized or moved to another parent.
//
//   auto* footer = new EditableListFooterView(container);
//   footer->addButtonClicked = [this](ListFooterButton& button) { showAddMenu(button); };

#include "Wexlo/Controls/ListFooterButton.hpp"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>

namespace Wexlo {

class EditableListFooterView : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(ListFooterButton&)>;
    static constexpr int separatorHeight = 14;

    explicit EditableListFooterView(QWidget* parent = nullptr);

    Callback addButtonClicked = [](ListFooterButton&) {};
    Callback removeButtonClicked = [](ListFooterButton&) {};
    Callback editButtonClicked = [](ListFooterButton&) {};

    ListFooterButton* addButton() const { return addButton_; }
    ListFooterButton* removeButton() const { return removeButton_; }
    ListFooterButton* editButton() const { return editButton_; }
    QFrame* afterAddButtonSeparator() const { return afterAddButtonSeparator_; }
    QFrame* afterRemoveButtonSeparator() const { return afterRemoveButtonSeparator_; }
    QFrame* afterEditButtonSeparator() const { return afterEditButtonSeparator_; }
    QWidget* buttonStack() const { return buttonStack_; }

    // The radius the bottom corners are clipped to; none outside a box.
    std::optional<qreal> cornerRadius() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:

    QWidget* backgroundView_;
    QWidget* buttonStack_;
    QFrame* topBorder_;
    ListFooterButton* addButton_;
    ListFooterButton* removeButton_;
    ListFooterButton* editButton_;
    QFrame* afterAddButtonSeparator_;
    QFrame* afterRemoveButtonSeparator_;
    QFrame* afterEditButtonSeparator_;
};

} // namespace Wexlo
