/*
 * Installs the stores' device knowledge process-wide before making the feeds, relying on member
 * declaration order.
 */
#include "helper/Runtime/FeedsAndStorePart.hpp"

namespace WexloHelper {

FeedsAndStorePart::FeedsAndStorePart(WexCore::DeviceFeedsHost::Options feeds)
    : installedKnowledge_(WexFoundation::DeviceKnowledgeManager::sharedInstance().install(stores_.knowledge)),
      feeds_(stores_, std::move(feeds)) {}

} // namespace WexloHelper
