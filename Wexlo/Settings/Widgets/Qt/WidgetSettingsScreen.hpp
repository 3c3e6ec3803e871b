#pragma once
// The Widgets screen: a chooser of the widgets the desktop shows (filled by
// its pane, "choice"), then buttons that show the chosen widget's
// configuration and reset the widgets, through the actions its pane hands
// in. It has no settings.
#include "Wexlo/Settings/Qt/SettingsScreen.hpp"
#include "Wexlo/Settings/Qt/SettingsToggleScreen.hpp"

#include <QPointer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <string>

namespace WexUI {

// What the Widgets screen asks of its pane.
class WidgetSettingsActions {
public:
    virtual ~WidgetSettingsActions() = default;
    virtual void showWidgetConfiguration() = 0;
    virtual void resetWidgets() = 0;
};

struct EmptySettingsModel {
    friend bool operator==(const EmptySettingsModel&, const EmptySettingsModel&) = default;
};
inline std::string describe(const EmptySettingsModel&) { return "{}"; }

class WidgetSettingsScreen : public SettingsToggleScreen {
    Q_OBJECT
public:
    using Model = EmptySettingsModel;
    explicit WidgetSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged = {},
                                  std::shared_ptr<SettingsScreenValues> values = nullptr, QWidget* parent = nullptr);

    // The environment's widget actions; not owned, kept by the caller for the screen's life.
    void setWidgetSettingsActions(WidgetSettingsActions* actions) { actions_ = actions; }
    // The widgets to choose from (id, title), the first chosen; the choice
    // stays on the widget of the same id when it is still listed.
    void showWidgets(std::vector<std::pair<std::string, std::string>> widgets);
    // The chosen widget's id; none while no widget is listed.
    std::optional<std::string> chosenWidget() const;

protected:
    void rowsDidChange(const std::vector<Row>&, const std::vector<Row>&) override {}
    void actionTriggered(const std::string& key) override;

private:
    WidgetSettingsActions* actions_ = nullptr;
    std::vector<std::pair<std::string, std::string>> widgets_;
};

} // namespace WexUI
