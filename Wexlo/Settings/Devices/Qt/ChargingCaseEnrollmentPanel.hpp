#pragma once

// Below the device list: one "Identify Charging Case" button for each
// headset whose product has a smart charging case, and a line that leads the
// user through the identification and shows how it ended. An identified case
// is linked to its headset in the device registry.
//
// GUARANTEES
// - At most one identification runs; starting another (or closing the
//   panel) invalidates the running one first.
// - The buttons follow the list: rebuilt whenever it changes.
// - GUI thread only; the session itself is driven on the main queue.
//
//   auto* panel = new ChargingCaseEnrollmentPanel({list, registry, knowledge, {}}, parent);

#include "WexBase/Cancellable.hpp"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace platform::bluetooth::le {
class Central;
}
namespace WexCore {
class ChargingCaseEnrollmentSession;
}
namespace WexFoundation {
class DeviceDescriptionsStorageManager;
class DeviceKnowledgeManager;
struct DeviceDescription;
}
namespace WexUI {
class DeviceDescriptionsUIController;
}

namespace Wexlo {

class ChargingCaseEnrollmentPanel : public QWidget {
public:
    struct Services {
        std::shared_ptr<WexUI::DeviceDescriptionsUIController> list;
        std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry;
        // Without it no headset is offered the identification.
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge;
        // The LE backend of one identification; empty: BlueZ on the system bus.
        std::function<std::shared_ptr<platform::bluetooth::le::Central>()> makeCentral;
    };

    explicit ChargingCaseEnrollmentPanel(Services services, QWidget* parent = nullptr);
    ~ChargingCaseEnrollmentPanel() override;

private:
    void rebuildButtons();
    void identify(const WexFoundation::DeviceDescription& headset);
    void showStatus(const QString& text);
    void updateVisibility();
    void stopSession();

    const Services services_;
    QVBoxLayout* buttons_;
    QLabel* status_;
    std::shared_ptr<WexCore::ChargingCaseEnrollmentSession> session_;
    WexBase::Cancellable phaseToken_;
    WexBase::Cancellable listToken_;
};

} // namespace Wexlo
