#pragma once
// The overlay's reason lives beside the declarative overlay, which shares it.
#include "Wexlo/HelperOverlay/HelperOverlayReason.hpp"
