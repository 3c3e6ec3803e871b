#pragma once

// The exported names of the mobile-device layer: reply keys, payload keys,
// lockdown domains, server program names and error domains. Clients read
// replies with these.

#include <string>

// The reverse-DNS prefix of the device maker's lockdown domains. Devices answer
// only to their maker's own names, so this is fixed by the devices, not a
// build setting; every lockdown domain below is formed from it.
#define IMD_DEVICE_MAKER_DOMAIN_PREFIX "com.apple"

namespace WexIMD {

// Reply envelope.
inline constexpr const char* kIMDResponseDataKey = "response";
inline constexpr const char* kIMDResponseErrorKey = "error";
inline constexpr const char* kIMDResponseWarningsKey = "warnings";
inline constexpr const char* kIMDResponseDeviceIDKey = "deviceID";
inline constexpr const char* kIMDResponseServerErrorBlobKey = "serverErrorBlob";

// Error dictionary.
inline constexpr const char* kIMDErrorResponseDomainKey = "domain";
inline constexpr const char* kIMDErrorResponseCodeKey = "code";
inline constexpr const char* kIMDErrorResponseInfoKey = "info";
inline constexpr const char* kIMDErrorResponseDateKey = "date";
inline constexpr const char* kIMDErrorDetailKey = "IMDErrorDetail";

// Device identity.
inline constexpr const char* kIMDDeviceIdentifierUDID = "udid";
inline constexpr const char* kIMDDeviceIdentifierBluetoothAddress = "address";

// Device list and companion items.
inline constexpr const char* kIMDDevicesKey = "Devices";
inline constexpr const char* kIMDDeviceListItemUDID = "UDID";
inline constexpr const char* kIMDDeviceListItemConnection = "Connection";

// Device information.
inline constexpr const char* kIMDDeviceInfoDeviceName = "DeviceName";
inline constexpr const char* kIMDDeviceInfoDeviceClass = "DeviceClass";
inline constexpr const char* kIMDDeviceInfoHardwareModel = "HardwareModel";
inline constexpr const char* kIMDDeviceInfoProductType = "ProductType";
inline constexpr const char* kIMDDeviceInfoDeviceColor = "DeviceColor";
inline constexpr const char* kIMDDeviceInfoWiFiAddress = "WiFiAddress";
inline constexpr const char* kIMDDeviceInfoBluetoothAddress = "BluetoothAddress";
inline constexpr const char* kIMDDeviceInfoSerialNumber = "SerialNumber";
inline constexpr const char* kIMDDeviceInfoHardwarePlatform = "HardwarePlatform";
inline constexpr const char* kIMDDeviceInfoProductName = "ProductName";
inline constexpr const char* kIMDDeviceInfoProductVersion = "ProductVersion";
inline constexpr const char* kIMDDeviceInfoBuildVersion = "BuildVersion";
inline constexpr const char* kIMDDeviceInfoReleaseType = "ReleaseType";
inline constexpr const char* kIMDDeviceInfoBattery = "Battery";
inline constexpr const char* kIMDDeviceInfoBatteryError = "BatteryError";
// The lockdown key, spelled with a lower-case "fi".
inline constexpr const char* kIMDDeviceInfoEnableWiFiConnections = "EnableWifiConnections";
inline constexpr const char* kIMDDeviceInfoWirelessBuddyID = "WirelessBuddyID";
inline constexpr const char* kIMDDeviceInfoPairingState = "PairingState";
inline constexpr const char* kIMDDeviceInfoCompanionDeviceIdentifiers = "CompanionDeviceIdentifiers";
inline constexpr const char* kIMDDeviceInfoServerIncludeCompanionIdentifiersFlag =
    "--include-companion-identifiers";

// Battery.
inline constexpr const char* kIMDBatteryCurrentCapacity = "BatteryCurrentCapacity";
inline constexpr const char* kIMDBatteryIsCharging = "BatteryIsCharging";
inline constexpr const char* kIMDExternalChargeCapable = "ExternalChargeCapable";
inline constexpr const char* kIMDExternalConnected = "ExternalConnected";
inline constexpr const char* kIMDFullyCharged = "FullyCharged";
inline constexpr const char* kIMDGasGaugeCapability = "GasGaugeCapability";
inline constexpr const char* kIMDHasBattery = "HasBattery";

// Companion property statuses.
inline constexpr const char* kIMDCompanionPropertyStatuses = "CompanionPropertyStatuses";
inline constexpr const char* kIMDCompanionPropertyStatusPresent = "present";
inline constexpr const char* kIMDCompanionPropertyStatusMissing = "missing";
inline constexpr const char* kIMDCompanionPropertyStatusUnsupported = "unsupported";

// Lockdown domains read or written.
inline constexpr const char* kIMDLockdownDomainBattery = IMD_DEVICE_MAKER_DOMAIN_PREFIX ".mobile.battery";
inline constexpr const char* kIMDLockdownDomainWireless =
    IMD_DEVICE_MAKER_DOMAIN_PREFIX ".mobile.wireless_lockdown";

// Pairing server actions.
inline constexpr const char* kIMDPairingServerActionPair = "pair";
inline constexpr const char* kIMDPairingServerActionUnpair = "unpair";

// Wallpaper reply and names.
inline constexpr const char* kIMDWallpaperInterfaceOrientation = "Orientation";
inline constexpr const char* kIMDWallpaperImage = "Image";
inline constexpr const char* kWallpaperNameLockScreen = "lockscreen";
inline constexpr const char* kWallpaperNameHomeScreen = "homescreen";

// Server program names (the IMDRunner values).
inline constexpr const char* kWexIMDRunnerList = "imd_list";
inline constexpr const char* kWexIMDRunnerInfo = "imd_info";
inline constexpr const char* kWexIMDRunnerConfig = "imd_config";
inline constexpr const char* kWexIMDRunnerBattery = "imd_battery";
inline constexpr const char* kWexIMDRunnerCompanion = "imd_companion";
inline constexpr const char* kWexIMDRunnerCompanionBattery = "imd_companion_battery";
inline constexpr const char* kWexIMDRunnerWallpaper = "imd_wallpaper";
inline constexpr const char* kWexIMDRunnerPairing = "imd_pairing";
inline constexpr const char* kWexIMDRunnerEvents = "imd_events";
// Declared without a server: the server tool treats it as an unknown name.
inline constexpr const char* kWexIMDRunnerTest = "imd_test";

// Error domains: the vendor prefix (a build setting) followed by ".WexIMD", and
// its sub-domains per failing service.
extern const std::string kWexIMDErrorDomain;
extern const std::string kIMDDeviceErrorDomain;
extern const std::string kIMDLockdownErrorDomain;
extern const std::string kIMDCompanionProxyErrorDomain;
extern const std::string kIMDSBServicesErrorDomain;
// The mobile-device service's name: the vendor prefix followed by
// ".Wexlo.WexIMDService".
extern const std::string kWexIMDServiceName;

} // namespace WexIMD
