#pragma once

// The one property-list encoder and decoder of every statistics payload
// (observation batches, questions, answers): binary property lists written,
// either form read. Made once per process, never reconfigured, safe to use
// from any thread.
//
//   const Data bytes = statsPropertyListEncoder().encode(batch);
//   const auto back = statsPropertyListDecoder().decode<ObservationBatch>(bytes);

#include "WexFoundation/XPC/PropertyListCoders.hpp"

namespace WexStats {

const WexFoundation::PropertyListEncoder& statsPropertyListEncoder();
const WexFoundation::PropertyListDecoder& statsPropertyListDecoder();

} // namespace WexStats
