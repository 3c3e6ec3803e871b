#pragma once

// The uninstall window's content: the current step's view (the kinds'
// cards of the intro step, the spinner of the progress step) in Qt Quick,
// 460 wide, at least the step's minimum content height.
//
// GUARANTEES
// - Follows the flow's current step and the intro step's choice on the Qt
//   thread (the flow's main queue is the Qt loop); QML reads `stepID`,
//   `kinds` (id, title, description) and `selectedKindID`.
// - The first time it shows, it runs customizeFlow, then goes to
//   initialStepID, when given (the settings application gives neither).

#include "Wexlo/Uninstall/UninstallFlow.hpp"

#include "WexUI/Qt/Onboarding/StepScreenOptions.hpp"

#include "WexBase/Cancellable.hpp"

#include <QQuickWidget>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Wexlo {

class UninstallScreen : public QQuickWidget {
    Q_OBJECT
    Q_PROPERTY(QString stepID READ stepID NOTIFY stepChanged)
    Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)
    Q_PROPERTY(QString selectedKindID READ selectedKindID NOTIFY selectedKindChanged)

public:
    UninstallScreen(std::shared_ptr<UninstallFlow> flow, std::optional<std::string> initialStepID = std::nullopt,
                    std::function<void(UninstallFlow&)> customizeFlow = {}, QWidget* parent = nullptr);
    ~UninstallScreen() override;

    QString stepID() const { return stepID_; }
    QVariantList kinds() const { return kinds_; }
    QString selectedKindID() const { return selectedKindID_; }

    Q_INVOKABLE void selectKind(const QString& id);
    Q_INVOKABLE void selectNextKind();
    Q_INVOKABLE void selectPreviousKind();

signals:
    void stepChanged();
    void selectedKindChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    WexUI::StepScreenOptions<UninstallFlow> steps_;
    bool shown_ = false;
    QString stepID_;
    QVariantList kinds_;
    QString selectedKindID_;
    std::vector<WexBase::Cancellable> observations_;
};

} // namespace Wexlo
