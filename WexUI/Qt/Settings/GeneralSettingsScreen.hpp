#pragma once
// The General screen: the helper switch and the two software-update switches.
// It writes the update preferences itself; the helper preference is the
// master switch's to store. Every switch shows the value its preference
// holds once a write ends (SettingsScreenValues::observeBool).
#include "WexUI/Qt/Settings/SettingsScreen.hpp"
#include "WexUI/Qt/Settings/SettingsToggleScreen.hpp"

#include <memory>
#include <string>

namespace WexUI {

struct GeneralSettingsModel {
    bool isHelperAppEnabled = true;
    bool isAutomaticallyCheckForUpdatesEnabled = true;
    bool isAutomaticallyDownloadUpdatesEnabled = false;
    friend bool operator==(const GeneralSettingsModel&, const GeneralSettingsModel&) = default;
};
std::string describe(const GeneralSettingsModel& model);

class GeneralSettingsScreen : public SettingsToggleScreen {
    Q_OBJECT
public:
    using Model = GeneralSettingsModel;
    GeneralSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged, std::shared_ptr<SettingsScreenValues> values,
                          QWidget* parent = nullptr);

    Model model() const;

protected:
    void rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) override;

private:
    SettingsChangeHandler<Model> onSettingsChanged_;
    std::shared_ptr<SettingsScreenValues> values_;
};

} // namespace WexUI
