/*
 * Builds the bar of add, remove and edit buttons that sits under a list, and hands each click on
 * together with the button that was clicked. The constructor makes the whole widget tree; the
 * buttons and their separators are laid out in a row, while the background and the top border stay
 * outside the layouts and get their geometry at each resize. The footer keeps no list and no
 * selection of its own.
 */
#include "Wexlo/Controls/EditableListFooterView.hpp"

#include "Wexlo/Controls/RoundedBox.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QHBoxLayout>
#include <QIcon>

namespace Wexlo {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The faint line colour of borders and separators.
QColor lineColor(const QWidget& view) {
    QColor color = view.palette().color(QPalette::WindowText);
    color.setAlphaF(0.1);
    return color;
}

// The line is nothing but its filled background: without the auto fill the palette colour would
// not be painted. The caller gives it its size.
QFrame* makeLine(QWidget* parent, const QString& name) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, lineColor(*parent));
    line->setPalette(palette);
    return line;
}

ListFooterButton* makeButton(QWidget* parent, const QString& name, const QString& accessibleName) {
    auto* button = new ListFooterButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    return button;
}

// Sets either the icon or the sign, not both. Neither names the action in words, so the accessible
// name from makeButton does.
void setIconOrSign(ListFooterButton& button, const QString& themeIcon, const QString& sign) {
    if (QIcon::hasThemeIcon(themeIcon)) button.setIcon(QIcon::fromTheme(themeIcon));
    else button.setText(sign);
}

} // namespace

EditableListFooterView::EditableListFooterView(QWidget* parent)
    : QWidget(parent), backgroundView_(new QWidget(this)), buttonStack_(new QWidget(this)), topBorder_(nullptr) {
    using WexFoundation::LocalizedStrings;
    backgroundView_->setObjectName(QStringLiteral("backgroundView"));
    backgroundView_->setAutoFillBackground(true);
    backgroundView_->setBackgroundRole(QPalette::Base);

    buttonStack_->setObjectName(QStringLiteral("buttonStack"));
    addButton_ = makeButton(buttonStack_, QStringLiteral("addButton"), text(LocalizedStrings::locAddButtonTitle()));
    // The theme's icon, or a plus and a minus sign where the theme has none.
    setIconOrSign(*addButton_, QStringLiteral("list-add"), QStringLiteral("+"));
    addButton_->setFixedWidth(30);
    removeButton_ = makeButton(buttonStack_, QStringLiteral("removeButton"), text(LocalizedStrings::locRemoveButtonTitle()));
    setIconOrSign(*removeButton_, QStringLiteral("list-remove"), QStringLiteral("\u2212"));
    removeButton_->setFixedWidth(30);
    editButton_ = makeButton(buttonStack_, QStringLiteral("editButton"), text(LocalizedStrings::locEditButtonTitle()));
    editButton_->setText(text(LocalizedStrings::locEditButtonTitle()));
    editButton_->setMinimumWidth(40);

    afterAddButtonSeparator_ = makeLine(buttonStack_, QStringLiteral("afterAddButtonSeparator"));
    afterRemoveButtonSeparator_ = makeLine(buttonStack_, QStringLiteral("afterRemoveButtonSeparator"));
    afterEditButtonSeparator_ = makeLine(buttonStack_, QStringLiteral("afterEditButtonSeparator"));
    auto* stack = new QHBoxLayout(buttonStack_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The casts give the braced list a single element type. The order here is the order on screen,
    // and with no spacing the row needs at least 30 + 1 + 30 + 1 + 40 + 1 = 103 pixels.
    for (QWidget* item : {static_cast<QWidget*>(addButton_), static_cast<QWidget*>(afterAddButtonSeparator_),
                          static_cast<QWidget*>(removeButton_), static_cast<QWidget*>(afterRemoveButtonSeparator_),
                          static_cast<QWidget*>(editButton_), static_cast<QWidget*>(afterEditButtonSeparator_)}) {
        // Separators are told from buttons by being a QFrame, so a label added to this row, itself
        // a QFrame, would be squeezed to one pixel too.
        if (auto* separator = qobject_cast<QFrame*>(item)) {
            separator->setFixedSize(1, separatorHeight);
            stack->addWidget(separator, 0, Qt::AlignVCenter);
        } else {
            stack->addWidget(item);
        }
    }

    // Pinned to the leading, top and bottom edges; the rest stays empty.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buttonStack_);
    row->addStretch(1);

    topBorder_ = makeLine(this, QStringLiteral("topBorder"));
    // The button row reaches the top edge, so the border has to lie above it to stay visible.
    topBorder_->raise();

    // Only the bottom corners are rounded: the footer's top meets the list.
    RoundedBox::followEnclosingBox(*this, RoundedBox::Corners::bottom);

    connect(addButton_, &QPushButton::clicked, this, [this] { addButtonClicked(*addButton_); });
    connect(removeButton_, &QPushButton::clicked, this, [this] { removeButtonClicked(*removeButton_); });
    connect(editButton_, &QPushButton::clicked, this, [this] { editButtonClicked(*editButton_); });
}

void EditableListFooterView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages these two, so they would keep their old size without this; the background
    // goes below its siblings so as not to cover the buttons.
    backgroundView_->setGeometry(rect());
    backgroundView_->lower();
    topBorder_->setGeometry(0, 0, width(), 1);
}

std::optional<qreal> EditableListFooterView::cornerRadius() const { return RoundedBox::enclosingRadius(*this); }

} // namespace Wexlo
