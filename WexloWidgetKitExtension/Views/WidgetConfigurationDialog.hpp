#pragma once

// A widget's configuration dialog: a window with a picker per enumeration
// parameter of its kind, the stored value marked. A choice is handed to the
// owner at once (the host stores it and reloads the widget) and shown as
// the marked one. Main thread only.

#include "WexloWidgetKitExtension/Host/WidgetEnumParameter.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QQuickItem;
class QQuickView;

namespace WexloWidgetKitExtension {

class WidgetConfigurationDialog : public QObject {
    Q_OBJECT
public:
    using Choose = std::function<void(const std::string& parameter, const std::string& value)>;

    // values: the stored raw values; a parameter without one shows its default.
    WidgetConfigurationDialog(const std::string& title, std::vector<WidgetEnumParameter> parameters,
                              std::map<std::string, std::string> values, Choose choose);
    ~WidgetConfigurationDialog() override;

    QQuickView& window();
    QQuickItem* rootItem() const;

private slots:
    void chosen(const QString& parameter, const QString& value);

private:
    void showValues();

    std::vector<WidgetEnumParameter> parameters_;
    std::map<std::string, std::string> values_;
    Choose choose_;
    std::unique_ptr<QQuickView> window_;
};

} // namespace WexloWidgetKitExtension
