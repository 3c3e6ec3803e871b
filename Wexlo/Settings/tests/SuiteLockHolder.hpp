#pragma once
// The settings panes' tests name the holders of testing/SuiteLockHolder.hpp in their own namespace.
#include "testing/SuiteLockHolder.hpp"

namespace WexloSettingsTesting {
using WexTesting::StoreQueueHolder;
using WexTesting::SuiteLockHolder;
} // namespace WexloSettingsTesting
