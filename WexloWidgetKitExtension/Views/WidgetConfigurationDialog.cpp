/*
 * Keeps the picker values and entity selections here and pushes them to the QML root as whole
 * property lists; the user's actions come back as signals wired to the slots. A pick takes one
 * path: the slot updates the kept copy, pushes the list again, then calls the owner's callback.
 * Geometry is separate: fitInto() stores the area and centres the window, and later size changes
 * run keepInside(). rootItem() is null when the QML did not load, so each use checks it first.
 */
#include "WexloWidgetKitExtension/Views/WidgetConfigurationDialog.hpp"

#include "WexloWidgetKitExtension/Views/WidgetView.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "platform/ui/QmlModule.hpp"
#include "platform/ui/QmlSignal.hpp"

#include <QQuickItem>
#include <QQuickView>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace WexloWidgetKitExtension {

WidgetConfigurationDialog::WidgetConfigurationDialog(const std::string& title, std::vector<WidgetEnumParameter> parameters,
                                                     std::map<std::string, std::string> values, Choose choose,
                                                     ChooseEntities chooseEntities)
    : parameters_(std::move(parameters)), values_(std::move(values)), choose_(std::move(choose)),
      chooseEntities_(std::move(chooseEntities)), window_(std::make_unique<QQuickView>()) {
    // Resources and the UI module come before setSource(), which loads the qrc document at once.
    WidgetView::initResources();
    platform::ui::addUiModule(*window_->engine());
    window_->setTitle(QString::fromStdString(title));
    window_->setResizeMode(QQuickView::SizeViewToRootObject);
    window_->setSource(QUrl("qrc:/WexloWidgets/WidgetConfigurationDialog.qml"));
    if (QQuickItem* root = rootItem()) {
        // Signals and slots are matched by these strings at run time, so renaming a slot or
        // changing its parameters means changing the text here and in the QML.
        platform::ui::connectQmlSignal(*root, "chosen(QString,QString)", *this, "chosen(QString,QString)");
        platform::ui::connectQmlSignal(*root, "toggled(QString,QString)", *this, "toggled(QString,QString)");
        platform::ui::connectQmlSignal(*root, "done()", *this, "done()");
        root->setProperty("doneTitle", QString::fromStdString(WexFoundation::LocalizedStrings::loc_DoneButtonTitle()));
    }
    connect(window_.get(), &QWindow::widthChanged, this, &WidgetConfigurationDialog::keepInside);
    connect(window_.get(), &QWindow::heightChanged, this, &WidgetConfigurationDialog::keepInside);
    showValues();
}

// Defined here, where QQuickView is complete; the header only declares it, and window_ needs the
// full type to delete it.
WidgetConfigurationDialog::~WidgetConfigurationDialog() = default;

QQuickView& WidgetConfigurationDialog::window() { return *window_; }

QQuickItem* WidgetConfigurationDialog::rootItem() const { return window_->rootObject(); }

void WidgetConfigurationDialog::showValues() {
    QVariantList list;
    for (const auto& parameter : parameters_) {
        QVariantList choices;
        for (const auto& [value, title] : parameter.choices) {
            choices.append(QVariantMap{{"value", QString::fromStdString(value)}, {"title", QString::fromStdString(title)}});
        }
        // A stored value goes out as it is, even when it is not among the choices; without one the
        // default is marked.
        const auto stored = values_.find(parameter.name);
        list.append(QVariantMap{{"name", QString::fromStdString(parameter.name)},
                                {"title", QString::fromStdString(parameter.title)},
                                {"selected", QString::fromStdString(stored == values_.end() ? parameter.defaultValue : stored->second)},
                                {"choices", choices}});
    }
    if (QQuickItem* root = rootItem()) root->setProperty("parameters", list);
}

void WidgetConfigurationDialog::showEntities(std::vector<WidgetEntitySelection> selections) {
    selections_ = std::move(selections);
    QVariantList list;
    for (const auto& selection : selections_) {
        QVariantList choices;
        for (const auto& choice : selection.choices) {
            choices.append(QVariantMap{{"value", QString::fromStdString(choice.id)},
                                       {"title", QString::fromStdString(choice.title)},
                                       {"selected", choice.selected}});
        }
        list.append(QVariantMap{{"name", QString::fromStdString(selection.name)},
                                {"title", QString::fromStdString(selection.title)},
                                {"choices", choices}});
    }
    if (QQuickItem* root = rootItem()) root->setProperty("entityParameters", list);
}

void WidgetConfigurationDialog::toggled(const QString& parameter, const QString& entityId) {
    const auto selection = std::find_if(selections_.begin(), selections_.end(),
                                        [&](const WidgetEntitySelection& shown) { return shown.name == parameter.toStdString(); });
    if (selection == selections_.end()) return;
    std::vector<std::string> chosen;
    // Walking the choices in offered order also fixes the order of the result: with a and c
    // marked, toggling b gives a, b, c, and toggling a next gives b, c. An id that is not offered
    // flips nothing, yet the current marks are still reported.
    for (auto& choice : selection->choices) {
        if (choice.id == entityId.toStdString()) choice.selected = !choice.selected;
        if (choice.selected) chosen.push_back(choice.id);
    }
    showEntities(std::move(selections_));
    if (chooseEntities_) chooseEntities_(parameter.toStdString(), chosen);
}

void WidgetConfigurationDialog::fitInto(const QRect& area) {
    // Set first, since a resize caused by the new height limit runs keepInside(), which has to use
    // the new area.
    area_ = area;
    if (QQuickItem* root = rootItem()) root->setProperty("maximumHeight", area.height());
    // In an area 1000 wide, a window 400 wide starts 300 from the left; one wider than the area
    // starts at its left edge.
    window_->setPosition(area.x() + std::max(0, (area.width() - window_->width()) / 2),
                         area.y() + std::max(0, (area.height() - window_->height()) / 2));
    keepInside();
}

void WidgetConfigurationDialog::keepInside() {
    if (area_.isEmpty()) return;
    // The content's growth (entities arriving) moves the window back in, never past the area's top left.
    const int x = std::max(area_.left(), std::min(window_->x(), area_.x() + area_.width() - window_->width()));
    // In an area from 0 to 800, a window 500 high at 400 would end at 900, so it moves up to 300.
    const int y = std::max(area_.top(), std::min(window_->y(), area_.y() + area_.height() - window_->height()));
    if (x != window_->x() || y != window_->y()) window_->setPosition(x, y);
}

void WidgetConfigurationDialog::done() { window_->close(); }

void WidgetConfigurationDialog::chosen(const QString& parameter, const QString& value) {
    values_[parameter.toStdString()] = value.toStdString();
    showValues();
    if (choose_) choose_(parameter.toStdString(), value.toStdString());
}

} // namespace WexloWidgetKitExtension
