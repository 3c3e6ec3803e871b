#pragma once

// A borderless button of a list footer (EditableListFooterView): its icon
// or title drawn in the label colour, in the accent colour while pressed.
//
//   auto* add = new ListFooterButton(footer);
//   add->setIcon(QIcon::fromTheme("list-add"));

#include <QPushButton>

namespace Wexlo {

class ListFooterButton : public QPushButton {
    Q_OBJECT
public:
    explicit ListFooterButton(QWidget* parent = nullptr);

    // The accent colour (QPalette::Highlight) while pressed, else the label colour.
    QColor contentTintColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Wexlo
