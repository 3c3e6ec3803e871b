#pragma once
// The helper overlay for declarative (QML) screens: it follows the helper
// preference and the connection, and the QML item HelperConnectionOverlay
// (module Wexlo.HelperOverlay, addHelperOverlayViews()) hides the screen's
// content under the overlay while a reason is set.
//
// GUARANTEES
// - Reason: preference off -> disabled, whatever the connection; on and not
//   connected -> connectionFailed; both -> none. It is recomputed at every
//   connection value (with the preference's current value) and every
//   preference change (with the current connection), and once when made.
// - enableHelper() always asks the master switch to enable the helper and,
//   on success, makes one connection attempt (on `background`); the buttons
//   stay enabled meanwhile.
//
//   auto* modifier = new HelperConnectionOverlayModifier(options, view);
//   view->rootContext()->setContextProperty("helperOverlay", modifier);
#include "Wexlo/HelperOverlay/HelperOverlayReason.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;

namespace Wexlo {

class HelperConnectionOverlayModifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasReason READ hasReason NOTIFY reasonChanged)
    Q_PROPERTY(bool connectionFailed READ connectionFailed NOTIFY reasonChanged)
    Q_PROPERTY(QString primaryButtonTitle READ primaryButtonTitle NOTIFY reasonChanged)
    Q_PROPERTY(QString message READ message NOTIFY reasonChanged)
    Q_PROPERTY(QString systemSettingsButtonTitle READ systemSettingsButtonTitle CONSTANT)
public:
    struct Options {
        // The helper-enabled preference (isHelperAppEnabled).
        std::shared_ptr<WexFoundation::TracksChanges<bool>> isHelperEnabled;
        // ShellAppServices' hasHelperConnection.
        std::shared_ptr<WexFoundation::TracksChanges<bool>> hasHelperConnection;
        std::function<void(bool enabled, QObject* sender, std::function<void(bool)> completion)> setHelperAppEnabled;
        // Blocks: run on `background`.
        std::function<void()> launchHelper;
        std::function<void()> openLoginItems;
        platform::dispatch::DispatchQueue background;
    };

    explicit HelperConnectionOverlayModifier(Options options, QObject* parent = nullptr);
    ~HelperConnectionOverlayModifier() override;

    using Reason = HelperOverlayReason;
    std::optional<Reason> reason() const { return reason_; }
    bool hasReason() const { return reason_.has_value(); }
    bool connectionFailed() const { return reason_ == Reason::connectionFailed; }
    QString primaryButtonTitle() const;
    QString message() const;
    QString systemSettingsButtonTitle() const;

    Q_INVOKABLE void enableHelper();
    Q_INVOKABLE void openSystemSettings();

signals:
    void reasonChanged();

private:
    void recompute(bool enabled, bool connected);

    Options options_;
    std::optional<Reason> reason_;
    std::vector<WexBase::Cancellable> tokens_;
};

// Makes the QML module Wexlo.HelperOverlay (HelperConnectionOverlay) importable.
void addHelperOverlayViews(QQmlEngine& engine);

} // namespace Wexlo
