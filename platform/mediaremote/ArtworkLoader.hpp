#pragma once

// Loads the artwork a player names (mpris:artUrl) and hands it on as PNG.
//
// GUARANTEES
// - Accepts file: (regular files only, opened without blocking, so a FIFO
//   or a device never stalls the loader), https: and http: (through the
//   HTTP layer's rules: a time-out, a deadline, redirects only to addresses
//   it permits) and data: URLs. Nothing else is read.
// - At most maximumBytes of encoded image are read; images larger than
//   maximumDimension in either direction are refused before their pixels
//   are decoded; what comes out is always a freshly encoded PNG.
// - Results are cached per player: a file by URL, modification time and
//   size, other URLs by URL, one entry a player.
// - load() blocks: it runs on a worker, never on a queue that answers calls.
//
//   ArtworkLoader loader;
//   auto art = loader.load("org.example.Player", "file:///home/me/cover.jpg");
//   if (art.png) use(*art.png); else log(art.failure);

#include "WexBase/Data.hpp"
#include "WexBase/UnfairLock.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::http {
class Session;
}

namespace platform::mediaremote {

class ArtworkLoader {
public:
    struct Options {
        std::size_t maximumBytes = 8 * 1024 * 1024;
        int maximumDimension = 4096;
        // Seconds without data, and seconds in all, for an HTTP transfer.
        double timeout = 10;
        double deadline = 20;
        // The session downloads go through; one of the loader's own when null.
        const platform::http::Session* session = nullptr;
    };
    struct Result {
        std::optional<WexBase::Data> png{};
        // Why there is no image (empty when there is one).
        std::string failure{};
    };

    ArtworkLoader();
    explicit ArtworkLoader(Options options);
    ~ArtworkLoader();
    ArtworkLoader(const ArtworkLoader&) = delete;
    ArtworkLoader& operator=(const ArtworkLoader&) = delete;

    // The artwork at `url` for `player`, from the cache when it still holds.
    Result load(const std::string& player, const std::string& url);

    // `bytes` decoded and encoded again as PNG, within the dimension bound.
    static Result reencode(const WexBase::Data& bytes, int maximumDimension);

private:
    struct CacheEntry {
        std::string url{};
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t size = -1;
        Result result;
    };

    Options options_;
    std::unique_ptr<platform::http::Session> ownSession_{};
    WexBase::UnfairLock lock_{};
    std::map<std::string, CacheEntry> cache_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::mediaremote
