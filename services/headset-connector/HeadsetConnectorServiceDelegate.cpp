/*
 * Adds no behaviour to the base delegate: it picks the logger and moves the exit function on to
 * it.
 */
#include "services/headset-connector/HeadsetConnectorServiceDelegate.hpp"

#include "audio/DiskLogAudio.hpp"

namespace HeadsetConnector {

HeadsetConnectorServiceDelegate::HeadsetConnectorServiceDelegate(std::function<void(int)> exit)
    : InstanceServiceDelegate(WexAudio::DiskLog::audio().prefixed("ServiceDelegate"), std::move(exit)) {}

} // namespace HeadsetConnector
