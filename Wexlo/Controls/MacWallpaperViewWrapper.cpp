/*
 * Creates the wallpaper view as a child and lets a layout without margins stretch it over the
 * whole wrapper, whatever its size.
 */
#include "Wexlo/Controls/MacWallpaperViewWrapper.hpp"

#include "WexUI/Qt/MacWallpaperView.hpp"

#include <QVBoxLayout>

namespace Wexlo {

MacWallpaperViewWrapper::MacWallpaperViewWrapper(QWidget* parent)
    : QWidget(parent), view_(new WexUI::MacWallpaperView(true, true, this)) {
    view_->setObjectName(QStringLiteral("wallpaperView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

} // namespace Wexlo
