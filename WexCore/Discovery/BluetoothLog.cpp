#include "WexCore/Discovery/BluetoothLog.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

const WexFoundation::DiskLog& bluetoothLog() {
    static const WexFoundation::DiskLog log(WexBase::BuildIdentity::identifier("WexCore"), "Bluetooth");
    return log;
}

} // namespace WexCore
