#include "Wexlo/Controls/ShortcutViewWrapper.hpp"

#include "WexUI/Qt/KeyboardShortcutView.hpp"

#include <QVBoxLayout>

namespace Wexlo {

// The recorder holds the two values; the wrapper passes its signals on.
ShortcutViewWrapper::ShortcutViewWrapper(QWidget* parent) : QWidget(parent), recorder_(new WexUI::KeyboardShortcutView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(recorder_);
    setFocusProxy(recorder_);
    connect(recorder_, &WexUI::KeyboardShortcutView::shortcutChanged, this, &ShortcutViewWrapper::shortcutChanged);
    connect(recorder_, &WexUI::KeyboardShortcutView::focusedChanged, this, &ShortcutViewWrapper::focusedChanged);
}

// Destroying the wrapper moves keyboard focus away from its recorder, which
// then signals: the recorder must no longer reach a wrapper half gone.
ShortcutViewWrapper::~ShortcutViewWrapper() { disconnect(recorder_, nullptr, this, nullptr); }

std::optional<WexCore::KeyCombination> ShortcutViewWrapper::shortcut() const { return recorder_->shortcut(); }

void ShortcutViewWrapper::setShortcut(const std::optional<WexCore::KeyCombination>& shortcut) { recorder_->setShortcut(shortcut); }

bool ShortcutViewWrapper::isFocused() const { return recorder_->isFocused(); }

void ShortcutViewWrapper::setFocused(bool focused) { recorder_->setFocused(focused); }

} // namespace Wexlo
