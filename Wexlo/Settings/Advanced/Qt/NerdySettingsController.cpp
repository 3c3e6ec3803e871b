/*
 * Lays out the sheet's fixed frame: the stack, which starts empty and is reached through its
 * accessor, above a bar with Restore Defaults at the left and Done at the right.
 */
#include "Wexlo/Settings/Advanced/Qt/NerdySettingsController.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace Wexlo {

NerdySettingsController::NerdySettingsController(QWidget* parent) : QDialog(parent), stackView_(new QVBoxLayout) {
    setObjectName(QStringLiteral("nerdySettingsSheet"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    // The stack was made without a parent; adding it here hands it to the sheet's layout.
    layout->addLayout(stackView_);
    auto* bar = new QHBoxLayout;
    auto* restore = new QPushButton(QString::fromStdString(WexloStrings::loc_AdvancedRestoreDefaultsButtonTitle()), this);
    restore->setObjectName(QStringLiteral("restoreDefaultsButton"));
    auto* done = new QPushButton(QString::fromStdString(WexFoundation::LocalizedStrings::loc_DoneButtonTitle()), this);
    done->setObjectName(QStringLiteral("doneButton"));
    // Enter presses Done unless another button of the dialog has the focus.
    done->setDefault(true);
    bar->addWidget(restore);
    bar->addStretch(1);
    bar->addWidget(done);
    layout->addLayout(bar);
    connect(restore, &QPushButton::clicked, this, [this] { restoreDefaultsClicked(); });
    connect(done, &QPushButton::clicked, this, [this] { doneClicked(); });
}

} // namespace Wexlo
