/*
 * Builds a tile from stacked child widgets and keeps them in step with its state. The container
 * paints the rim or shadow, and the wallpaper, card picture and focus ring lie over it in that
 * order, with the title label below. Each setter stores its value and calls refreshAppearance(),
 * which renews the texts, schedules repaints and tells assistive technology; the children read the
 * tile's state back when they paint. Space and the accessible press both end in
 * accessibilityPerformPress().
 */
#include "Wexlo/Controls/ProxCardStylePreviewView.hpp"

#include "Wexlo/Controls/MacWallpaperViewWrapper.hpp"

#include "WexUI/Qt/MacWallpaperView.hpp"
#include "WexUI/Qt/RoundedImage.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

// Q_INIT_RESOURCE does not work inside a namespace, so this wrapper stays at global scope.
static void initWexloControlsResources() { Q_INIT_RESOURCE(wexlo_controls); }

namespace Wexlo {
namespace {

// The grey of a chosen tile in a window in the background.
const QColor kSystemGray(142, 142, 147);
// Shared by the wallpaper, the card picture and the shadow so that their corners line up.
constexpr qreal kInnerRadius = 7;

// Takes the rim's width off each side: a 73 x 50 box becomes 70 x 47, starting at 1.5, 1.5.
QRectF insetBox(const QRectF& box) {
    const qreal inset = ProxCardStylePreviewView::selectionBorderSize;
    return box.adjusted(inset, inset, -inset, -inset);
}

// The box: the rim colour when chosen, a faint shadow when not.
class PreviewContainer : public QWidget {
public:
    PreviewContainer(ProxCardStylePreviewView& tile) : QWidget(&tile), tile_(tile) {
        setObjectName(QStringLiteral("previewContainer"));
        // Mouse events pass through to the tile, which is the actual button; the other children do
        // the same.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF box(rect());
        // The whole box is filled with the rim colour. The wallpaper and picture cover its middle,
        // which leaves just the edge visible as a rim.
        if (const QColor rim = tile_.selectionColor(); rim.isValid()) {
            painter.setBrush(rim);
            painter.drawRoundedRect(box, ProxCardStylePreviewView::radius, ProxCardStylePreviewView::radius);
        } else {
            // Half a point down and right, black at 0.4.
            painter.setBrush(QColor(0, 0, 0, 102));
            painter.drawRoundedRect(insetBox(box).translated(0.5, 0.5), kInnerRadius, kInnerRadius);
        }
    }

private:
    ProxCardStylePreviewView& tile_;
};

// The card's picture over the wallpaper, scaled to fit, grey when disabled.
class PreviewImageView : public QWidget {
public:
    PreviewImageView(ProxCardStylePreviewView& tile, QWidget* parent) : QWidget(parent), tile_(tile) {
        setObjectName(QStringLiteral("imageView"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QImage image = tile_.picture();
        QPainter painter(this);
        // isEnabled() follows the tile, since disabling a parent disables its children.
        WexUI::drawRoundedImage(painter, rect(), isEnabled() ? image : WexUI::greyImage(image), kInnerRadius, Qt::KeepAspectRatio);
    }

private:
    ProxCardStylePreviewView& tile_;
};

// The keyboard focus border, over the pictures.
class FocusRing : public QWidget {
public:
    FocusRing(ProxCardStylePreviewView& tile, QWidget* parent) : QWidget(parent), tile_(tile) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!tile_.showsFocusRing()) return;
        QColor color = tile_.window()->isActiveWindow() ? palette().color(QPalette::Active, QPalette::Highlight) : kSystemGray;
        color.setAlphaF(0.5);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, 4));
        painter.setBrush(Qt::NoBrush);
        // The 4-wide pen is centred on its path, so an inset of 2 puts its outer edge on the box's
        // edge. The path's radius of 8 - 2 = 6 gives that outer edge the box's radius of 8.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), ProxCardStylePreviewView::radius - 2,
                                ProxCardStylePreviewView::radius - 2);
    }

private:
    ProxCardStylePreviewView& tile_;
};

// The tile for assistive technology: a radio button, pressable.
class TileAccessible : public QAccessibleWidget {
public:
    explicit TileAccessible(ProxCardStylePreviewView* tile) : QAccessibleWidget(tile, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return tile()->accessibilityLabel();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        auto state = QAccessibleWidget::state();
        // The tile is never made checkable as a QAbstractButton, so the base state knows nothing
        // of the choice; it is filled in from isSelected().
        state.checkable = true;
        state.checked = tile()->isSelected();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) tile()->accessibilityPerformPress();
    }
    // No key is announced for the press action.
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ProxCardStylePreviewView* tile() const { return static_cast<ProxCardStylePreviewView*>(widget()); }
};

// Qt asks installed factories by class name. Returning null for other classes lets Qt go on
// looking for their interface, and the name test is what makes the cast valid.
QAccessibleInterface* tileAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(ProxCardStylePreviewView::staticMetaObject.className()) && object->isWidgetType()) {
        return new TileAccessible(static_cast<ProxCardStylePreviewView*>(object));
    }
    return nullptr;
}

} // namespace

// Members are initialised in the order the class declares them, so previewContainer_ must stay
// declared before the three children that take it as parent. Their creation order also sets the
// stacking: wallpaper, picture, ring.
ProxCardStylePreviewView::ProxCardStylePreviewView(QWidget* parent)
    : QAbstractButton(parent), previewContainer_(new PreviewContainer(*this)),
      wallpaperView_(new MacWallpaperViewWrapper(previewContainer_)),
      imageView_(new PreviewImageView(*this, previewContainer_)), focusRing_(new FocusRing(*this, previewContainer_)),
      label_(new QLabel(this)) {
    // The static runs its initialiser once per process, so many tiles install one factory.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tileAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    wallpaperView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    wallpaperView_->wallpaperView()->setCornerRadius(kInnerRadius);
    label_->setObjectName(QStringLiteral("label"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setTextFormat(Qt::PlainText);
    QFont small = label_->font();
    small.setPixelSize(11);
    label_->setFont(small);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
    refreshAppearance();
}

// The picture takes 50 of the 70 in height, which leaves 20 for the title.
QSize ProxCardStylePreviewView::sizeHint() const { return {73, 70}; }

void ProxCardStylePreviewView::setContext(SelectionContext context) {
    context_ = context;
    refreshAppearance();
}

void ProxCardStylePreviewView::setSelected(bool selected) {
    selected_ = selected;
    refreshAppearance();
}

void ProxCardStylePreviewView::setProxCardStyle(ProxCardPreviewStyle style) {
    style_ = style;
    refreshAppearance();
}

void ProxCardStylePreviewView::setProxCardPosition(ProxCardPreviewPosition position) {
    position_ = position;
    refreshAppearance();
}

QString ProxCardStylePreviewView::title() const {
    return context_ == SelectionContext::size ? Wexlo::title(style_) : Wexlo::title(position_);
}

QString ProxCardStylePreviewView::accessibilityLabel() const {
    if (!selected_) return title();
    return context_ == SelectionContext::size ? selectedLabel(style_) : selectedLabel(position_);
}

// Returns false without calling the handler when disabled. Mouse clicks do not come through here;
// they follow QAbstractButton's own click handling.
bool ProxCardStylePreviewView::accessibilityPerformPress() {
    if (!isEnabled()) return false;
    handleAccessibilityPress(*this);
    return true;
}

QImage ProxCardStylePreviewView::picture(const QString& name) {
    // Registers the resources once, before the first picture is looked up.
    static const bool loaded = [] {
        initWexloControlsResources();
        return true;
    }();
    (void)loaded;
    // A missing resource loads as a null image.
    return QImage(QStringLiteral(":/wexlo/controls/%1.png").arg(name));
}

QImage ProxCardStylePreviewView::picture() const {
    // For example, a new tile has the small style and the right position, which gives
    // "ProxCardPreview-Small-Right".
    return picture(QStringLiteral("ProxCardPreview-%1-%2").arg(pictureNamePart(style_), pictureNamePart(position_)));
}

QColor ProxCardStylePreviewView::selectionColor() const {
    // An invalid colour stands for "not chosen"; PreviewContainer tests for it to pick the shadow
    // over the rim.
    if (!selected_) return {};
    return window()->isActiveWindow() ? palette().color(QPalette::Active, QPalette::Highlight) : kSystemGray;
}

bool ProxCardStylePreviewView::showsFocusRing() const {
    // hasFocus() alone is not enough: keyboardFocus_ remembers how the focus arrived, so a tile
    // focused by a mouse click shows no ring.
    return isEnabled() && keyboardFocus_ && hasFocus() && window()->isActiveWindow();
}

void ProxCardStylePreviewView::refreshAppearance() {
    label_->setText(title());
    setAccessibleName(accessibilityLabel());
    previewContainer_->update();
    imageView_->update();
    focusRing_->update();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // This marks which state has changed, not its new value; the value itself is read through
        // TileAccessible::state().
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// QAbstractButton leaves paintEvent pure virtual, so an override is required. It is empty because
// the child widgets draw everything.
void ProxCardStylePreviewView::paintEvent(QPaintEvent*) {}

void ProxCardStylePreviewView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    // Space presses the tile; swallowed when disabled.
    event->accept();
    // Holding Space sends repeated key events; skipping them gives one press for each time the key
    // goes down.
    if (!event->isAutoRepeat()) accessibilityPerformPress();
}

void ProxCardStylePreviewView::keyReleaseEvent(QKeyEvent* event) {
    // QAbstractButton acts on the release of Space, but here the press has already done the work,
    // so the release stops at the tile.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void ProxCardStylePreviewView::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // Focus from Tab, Shift+Tab or a label's shortcut counts as keyboard focus. It is recorded on
    // arrival because the reason is known only from this event.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    focusRing_->update();
}

void ProxCardStylePreviewView::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    keyboardFocus_ = false;
    focusRing_->update();
}

void ProxCardStylePreviewView::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The rim and ring depend on the active window and the palette, and the grey picture on the
    // enabled state, so each of these changes needs a repaint.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::EnabledChange ||
        event->type() == QEvent::PaletteChange) {
        refreshAppearance();
    }
}

void ProxCardStylePreviewView::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    previewContainer_->setGeometry(0, 0, width(), pictureHeight);
    // Child geometry is in whole pixels, so the inset box is rounded here, while the shadow is
    // painted from the exact one.
    const QRect inner = insetBox(QRectF(previewContainer_->rect())).toRect();
    wallpaperView_->setGeometry(inner);
    imageView_->setGeometry(inner);
    focusRing_->setGeometry(previewContainer_->rect());
    focusRing_->raise();
    const int labelHeight = label_->sizeHint().height();
    // The title sits on the bottom edge at its natural height: a 14-high label in a 70-high tile
    // starts at 56, below the 50-high picture.
    label_->setGeometry(0, height() - labelHeight, width(), labelHeight);
}

} // namespace Wexlo
