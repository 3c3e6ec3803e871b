#include "WexloWidgetKitExtension/Views/WidgetConfigurationDialog.hpp"

#include "WexloWidgetKitExtension/Views/WidgetView.hpp"
#include "platform/ui/QmlModule.hpp"

#include <QQuickItem>
#include <QQuickView>
#include <QVariantList>
#include <QVariantMap>

namespace WexloWidgetKitExtension {

WidgetConfigurationDialog::WidgetConfigurationDialog(const std::string& title, std::vector<WidgetEnumParameter> parameters,
                                                     std::map<std::string, std::string> values, Choose choose)
    : parameters_(std::move(parameters)), values_(std::move(values)), choose_(std::move(choose)),
      window_(std::make_unique<QQuickView>()) {
    WidgetView::initResources();
    platform::ui::addUiModule(*window_->engine());
    window_->setTitle(QString::fromStdString(title));
    window_->setResizeMode(QQuickView::SizeViewToRootObject);
    window_->setSource(QUrl("qrc:/WexloWidgets/WidgetConfigurationDialog.qml"));
    if (QQuickItem* root = rootItem()) connect(root, SIGNAL(chosen(QString, QString)), this, SLOT(chosen(QString, QString)));
    showValues();
}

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
        const auto stored = values_.find(parameter.name);
        list.append(QVariantMap{{"name", QString::fromStdString(parameter.name)},
                                {"title", QString::fromStdString(parameter.title)},
                                {"selected", QString::fromStdString(stored == values_.end() ? parameter.defaultValue : stored->second)},
                                {"choices", choices}});
    }
    if (QQuickItem* root = rootItem()) root->setProperty("parameters", list);
}

void WidgetConfigurationDialog::chosen(const QString& parameter, const QString& value) {
    values_[parameter.toStdString()] = value.toStdString();
    showValues();
    if (choose_) choose_(parameter.toStdString(), value.toStdString());
}

} // namespace WexloWidgetKitExtension
