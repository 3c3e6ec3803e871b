#pragma once

// A widget's configuration dialog: a window with a picker per enumeration
// parameter of its kind, the stored value marked, and a multi-select per
// entity parameter once its suggested entities are shown (the stored ones
// marked). A choice is handed to the owner at once (the host stores it and
// reloads the widget) and shown as marked; for an entity parameter the
// owner gets every entity then marked, in the offered order. Done closes
// the window. Placed with fitInto(area), the window stays inside the area
// (the screen's free part) as its content grows: no taller than the area,
// its choices scroll and Done stays in sight. Main thread only.

#include "WexloWidgetKitExtension/Host/WidgetEntityParameter.hpp"
#include "WexloWidgetKitExtension/Host/WidgetEnumParameter.hpp"

#include <QObject>
#include <QRect>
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
    using ChooseEntities = std::function<void(const std::string& parameter, const std::vector<std::string>& entityIds)>;

    // values: the stored raw values; a parameter without one shows its default.
    WidgetConfigurationDialog(const std::string& title, std::vector<WidgetEnumParameter> parameters,
                              std::map<std::string, std::string> values, Choose choose, ChooseEntities chooseEntities = {});
    ~WidgetConfigurationDialog() override;

    QQuickView& window();
    QQuickItem* rootItem() const;

    // The entity parameters with their offered entities (replacing any shown).
    void showEntities(std::vector<WidgetEntitySelection> selections);

    // Centres the window in the area, no taller than it, and keeps it
    // inside whenever its size changes.
    void fitInto(const QRect& area);

private slots:
    void chosen(const QString& parameter, const QString& value);
    void toggled(const QString& parameter, const QString& entityId);
    void done();
    void keepInside();

private:
    void showValues();

    std::vector<WidgetEnumParameter> parameters_;
    std::map<std::string, std::string> values_;
    Choose choose_;
    ChooseEntities chooseEntities_;
    std::vector<WidgetEntitySelection> selections_;
    QRect area_;
    std::unique_ptr<QQuickView> window_;
};

} // namespace WexloWidgetKitExtension
