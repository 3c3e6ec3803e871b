#include "WexCore/Discovery/SmartChargingCaseMerge.hpp"

#include "WexCore/Discovery/ProximityConversions.hpp"

namespace WexCore {

using WexFoundation::Battery;

namespace {

double mergeLevel(const std::optional<Battery>& own, const WexFoundation::Device* device, Battery::Position position) {
    if (own) return own->level();
    if (device) {
        if (auto battery = device->battery(position)) return battery->level();
    }
    return 1.0;
}

} // namespace

WexFoundation::ChargingCase chargingCase(const WexFoundation::SmartChargingCase& smartCase,
                                         const WexFoundation::Device* device) {
    const double caseLevel = mergeLevel(smartCase.battery, device, Battery::Position::chargingCase);
    bool caseCharging = false;
    if (smartCase.battery) {
        caseCharging = smartCase.battery->isCharging();
    } else if (device) {
        if (auto battery = device->battery(Battery::Position::chargingCase)) caseCharging = battery->isCharging();
    }
    const double rightLevel = mergeLevel(smartCase.primaryBudBattery, device, Battery::Position::rightBud);
    const double leftLevel = mergeLevel(smartCase.secondaryBudBattery, device, Battery::Position::leftBud);
    return WexFoundation::ChargingCase(1, ledColor(false, caseLevel, rightLevel, leftLevel, caseCharging),
                                       WexFoundation::ChargingCase::LEDStatus::on, smartCase.lidClosed);
}

void mergeSmartChargingCase(WexFoundation::Device& device, const WexFoundation::SmartChargingCase& smartCase,
                            bool forceBudBatteries) {
    if (!smartCase.hasBudsInside()) device.chargingCase = chargingCase(smartCase, &device);
    device.smartChargingCase = smartCase;
    if (smartCase.battery) device.updateBattery(Battery::Position::chargingCase, *smartCase.battery);

    bool fillLeft = false;
    bool fillRight = false;
    if (forceBudBatteries) {
        fillLeft = fillRight = true;
    } else if (smartCase.lidClosed && smartCase.hasBudsInside()) {
        fillLeft = !device.isLeftBudInEar();
        fillRight = !device.isRightBudInEar();
    } else {
        fillLeft = !device.battery(Battery::Position::leftBud) && !device.isLeftBudInEar();
        fillRight = !device.battery(Battery::Position::rightBud) && !device.isRightBudInEar();
    }
    if (fillRight && smartCase.primaryBudBattery && smartCase.primaryBudBattery->level() > 0)
        device.updateBattery(Battery::Position::rightBud, *smartCase.primaryBudBattery);
    if (fillLeft && smartCase.secondaryBudBattery && smartCase.secondaryBudBattery->level() > 0)
        device.updateBattery(Battery::Position::leftBud, *smartCase.secondaryBudBattery);
}

} // namespace WexCore
