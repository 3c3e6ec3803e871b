/*
 * Wraps a pane's content in a fixed-width column and keeps its height range in step with the
 * shared geometry. The constructor applies the current limit itself, because the geometry signals
 * only changes; later signals run the same apply().
 */
#include "Wexlo/Settings/SettingsViewWrapper.hpp"

#include "Wexlo/Settings/SettingsBaseController.hpp"
#include "Wexlo/Settings/SettingsWindowGeometry.hpp"

#include "Wexlo/Settings/Qt/SettingsScreen.hpp"

#include <QVBoxLayout>

#include <algorithm>

namespace Wexlo {

SettingsViewWrapper::SettingsViewWrapper(SettingsWindowGeometry& geometry, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    setObjectName(QStringLiteral("settingsViewWrapper"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Forms start at the top, as in a desktop preferences window.
    layout->addWidget(content, 0, Qt::AlignTop | Qt::AlignHCenter);
    setFixedWidth(kWidth);
    apply(geometry.maximumContentHeight());
    connect(&geometry, &SettingsWindowGeometry::maximumContentHeightChanged, this, &SettingsViewWrapper::apply);
}

void SettingsViewWrapper::apply(double maximumContentHeight) {
    content_->setProperty(WexUI::kSettingsMaximumContentHeightProperty, maximumContentHeight);
    // The limit is cut to whole pixels: 700.8 allows 460 to 700, while 400.0 makes both bounds
    // 400, so the minimum does not exceed the maximum.
    const int limit = static_cast<int>(maximumContentHeight);
    setMinimumHeight(std::min(limit, SettingsBaseController::kMinimumContentHeight));
    setMaximumHeight(limit);
}

} // namespace Wexlo
