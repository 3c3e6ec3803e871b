#pragma once

// The statistics protocol between DeviceStatsClient and the statistics
// service. Payloads are binary property lists (statsPropertyListEncoder):
//
//   "ingest:"                        reply     data (ObservationBatch) -> Boolean, once committed
//                                              (true) or refused (false); no answer: not taken
//   "query:reply:"                   reply     data (StatsQuery) -> data (StatsResponse) or nothing
//   "deleteDataForDeviceID:reply:"   reply     text (device identifier) -> Boolean
//   "getStatsServiceEndpoint:"       reply     nothing -> endpoint or nothing
//
// The service never calls its clients.

#include <cstddef>

namespace WexStats {

inline constexpr const char* kWexStats2IngestMember = "ingest:";
inline constexpr const char* kWexStats2QueryMember = "query:reply:";
inline constexpr const char* kWexStats2DeleteDataMember = "deleteDataForDeviceID:reply:";
inline constexpr const char* kWexStats2GetEndpointMember = "getStatsServiceEndpoint:";

// Bounds on what a peer may send, checked before anything is stored.
inline constexpr std::size_t kWexStats2MaxPayloadBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kWexStats2MaxBatchEntries = 10000;
inline constexpr std::size_t kWexStats2MaxTextBytes = 1024;

} // namespace WexStats
