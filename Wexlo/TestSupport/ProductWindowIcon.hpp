#pragma once

// For tests: the product's icon as the windows' icon while it lives, as every
// program sets it at start (WexUI::prepareApplication); the previous icon
// again afterwards. The about card and the onboarding intro show it.

#include "WexUI/Qt/ApplicationIcon.hpp"

#include <QGuiApplication>
#include <QIcon>

namespace WexloTesting {

class ProductWindowIcon {
public:
    ProductWindowIcon() : previous_(QGuiApplication::windowIcon()) {
        QGuiApplication::setWindowIcon(WexUI::applicationIcon());
    }
    ~ProductWindowIcon() { QGuiApplication::setWindowIcon(previous_); }
    ProductWindowIcon(const ProductWindowIcon&) = delete;
    ProductWindowIcon& operator=(const ProductWindowIcon&) = delete;

private:
    QIcon previous_;
};

} // namespace WexloTesting
