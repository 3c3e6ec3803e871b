#pragma once
// The General screen: the helper switch, the two software-update switches and
// the scripting switch (Security). It writes the update and scripting
// preferences itself; the helper preference is the master switch's to store.
// Every switch shows the value its preference holds once a write ends
// (SettingsScreenValues::observeBool). A build whose updates come from the
// package manager shows no update switches (Options::updateSwitches).
#include "Wexlo/Settings/Qt/SettingsScreen.hpp"
#include "Wexlo/Settings/Qt/SettingsToggleScreen.hpp"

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
    struct Options {
        // The two automatic-update switches; without them the model keeps
        // the values stored when the screen was made.
        bool updateSwitches = true;
    };
    GeneralSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged, std::shared_ptr<SettingsScreenValues> values,
                          QWidget* parent = nullptr);
    GeneralSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged, std::shared_ptr<SettingsScreenValues> values,
                          Options options, QWidget* parent = nullptr);

    Model model() const;

protected:
    void rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) override;

private:
    Model modelOf(const std::vector<Row>& rows) const;

    SettingsChangeHandler<Model> onSettingsChanged_;
    std::shared_ptr<SettingsScreenValues> values_;
    // The update switches' values when they are not shown.
    const Model unshown_;
};

} // namespace WexUI
