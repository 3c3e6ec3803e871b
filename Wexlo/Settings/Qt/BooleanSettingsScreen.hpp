#pragma once
// A settings screen of Boolean synced preferences: each switch reads its
// preference from SettingsScreenValues when the screen is made, writes it
// back when the user flips it (the Qt-free BooleanPaneModel decides the
// writes; each returns at once) and shows each value the store accepts. Its
// model is the names and values in order.
#include "Wexlo/Settings/BooleanPaneModel.hpp"
#include "Wexlo/Settings/Qt/SettingsScreen.hpp"
#include "Wexlo/Settings/Qt/SettingsToggleScreen.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace WexUI {

struct BooleanSettingsModel {
    std::vector<std::pair<std::string, bool>> values;
    friend bool operator==(const BooleanSettingsModel&, const BooleanSettingsModel&) = default;
};
std::string describe(const BooleanSettingsModel& model);
// The rows' names and values in order.
BooleanSettingsModel booleanModelOf(const std::vector<SettingsToggleScreen::Row>& rows);

class BooleanSettingsScreen : public SettingsToggleScreen {
    Q_OBJECT
public:
    using Model = BooleanSettingsModel;
    // A preference's key, the switch's title and the title of its group.
    // The switch is named after the preference
    // (PreferenceWriter::preferenceName()).
    struct Preference {
        WexFoundation::SettingsKey key;
        std::string title;
        std::string section{};
    };

    const Model& model() const { return model_; }

protected:
    BooleanSettingsScreen(const std::vector<Preference>& preferences, SettingsChangeHandler<Model> onSettingsChanged,
                          std::shared_ptr<SettingsScreenValues> values, QWidget* parent = nullptr);
    void rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) override;
    void rowsWereShown() override;

private:
    SettingsChangeHandler<Model> onSettingsChanged_;
    std::shared_ptr<SettingsScreenValues> values_;
    Wexlo::BooleanPaneModel paneModel_;
    Model model_;
};

} // namespace WexUI
