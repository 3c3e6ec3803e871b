/*
 * Turns an artwork URL into PNG bytes or a text saying why there are none. load() chooses the
 * source by scheme, gathers the encoded bytes under the size limit and passes them to reencode(),
 * which decodes and encodes them with gdk-pixbuf. Results stay in cache_, one entry a player,
 * guarded by lock_. The lock is held for the look-up and the store but not while reading,
 * downloading or decoding, so two loads for one player may both do the work and the later one to
 * finish leaves its entry.
 */
#include "platform/mediaremote/ArtworkLoader.hpp"

#include "platform/http/Session.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace platform::mediaremote {

namespace {

// Replaces each %XX by its byte, so "%2F" gives 2 * 16 + 15 = 47, a slash. A cut-off or non-hex
// escape makes the whole text invalid, and a plus sign stays a plus sign.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the sign is at 1 and 1 + 2 reaches the
        // size 3, so it is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = digit(text[i + 1]), low = digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own step then moves past the last of them.
        i += 2;
    }
    return out;
}

// Ignores case in the text alone, so the prefix must be given in lower case. The cast matters
// because tolower is undefined for negative char values.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The local path of a file: URL (no host, or localhost); none otherwise.
std::optional<std::string> filePath(std::string_view url) {
    // Relies on the caller having matched the five-character scheme; substr would throw on a
    // shorter text.
    auto rest = url.substr(5); // after "file:"
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const auto host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    auto path = percentDecoded(rest);
    // A decoded %00 would end the C string given to open() early and so name a different file.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

// Carries the limit into the signal handler and its verdict back out to reencode().
struct DimensionCheck {
    int maximum = 0;
    bool tooLarge = false;
};

// Runs inside the loader's write or close, once the image header has given its size. With a
// maximum of 4096, 4096 x 4096 passes and 4097 x 10 is refused; a zero side is refused too.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* check = static_cast<DimensionCheck*>(data);
    if (width <= check->maximum && height <= check->maximum && width > 0 && height > 0) return;
    check->tooLarge = true;
    // Ask for a tiny image so nothing large is decoded before the write fails.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
}

} // namespace

ArtworkLoader::ArtworkLoader() : ArtworkLoader(Options{}) {}

// Without a session in the options the loader makes and owns one with the same size limit and
// deadline. A session passed in is not owned and must outlive the loader.
ArtworkLoader::ArtworkLoader(Options options) : options_(options) {
    if (!options_.session) {
        ownSession_ = std::make_unique<platform::http::Session>(platform::http::SessionConfiguration{
            .maximumBodySize = options_.maximumBytes, .maximumConcurrentTransfers = 2, .defaultDeadline = options_.deadline});
        options_.session = ownSession_.get();
    }
}

// Defined here because unique_ptr needs the complete Session type to destroy it, and the header
// only declares that class.
ArtworkLoader::~ArtworkLoader() = default;

ArtworkLoader::Result ArtworkLoader::reencode(const WexBase::Data& bytes, int maximumDimension) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    DimensionCheck check{.maximum = maximumDimension};
    // The handler gets the address of a local, which is sound because the loader is written,
    // closed and released within this function.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &check);
    GError* error = nullptr;
    bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) != 0;
    // GLib expects an empty error pointer on the next call, so it is cleared between the steps.
    if (error) g_clear_error(&error);
    // A loader must be closed before its last reference goes, even after a failed write. Closing
    // also ends the decoding, so a truncated image can fail here although the write succeeded.
    const bool closed = gdk_pixbuf_loader_close(loader, &error) != 0;
    if (error) g_clear_error(&error);
    Result result;
    // Tested first, because an oversized image was scaled down to one pixel and may have decoded
    // without an error.
    if (check.tooLarge) {
        result.failure = "image larger than " + std::to_string(maximumDimension) + " pixels";
    } else if (!written || !closed) {
        result.failure = "not an image";
    } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        gchar* buffer = nullptr;
        gsize size = 0;
        if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
            // The PNG is copied into the result, since GLib allocated the buffer and g_free must
            // release it. The pixbuf belongs to the loader and is not released separately.
            result.png = WexBase::Data(reinterpret_cast<std::uint8_t*>(buffer),
                                       reinterpret_cast<std::uint8_t*>(buffer) + size);
            g_free(buffer);
        } else {
            result.failure = "PNG encoding failed";
            if (error) g_clear_error(&error);
        }
    } else {
        result.failure = "not an image";
    }
    g_object_unref(loader);
    return result;
}

ArtworkLoader::Result ArtworkLoader::load(const std::string& player, const std::string& url) {
    // A size of -1 marks an entry that did not come from a file; files store their real size and
    // time.
    std::int64_t modified = 0, size = -1;
    std::optional<WexBase::Data> bytes;
    Result failed;
    if (startsWith(url, "file:")) {
        const auto path = filePath(url);
        if (!path) return {.png = std::nullopt, .failure = "not a local file URL"};
        // Non-blocking, so that opening a FIFO without a writer returns at once.
        const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return {.png = std::nullopt, .failure = "cannot open " + *path};
        platform::posix::FileDescriptor file(fd);
        struct stat status {};
        // Checks the open descriptor rather than the path, so the file examined is the one read
        // even if the path is replaced meanwhile.
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
            return {.png = std::nullopt, .failure = "not a regular file"};
        if (static_cast<std::uint64_t>(status.st_size) > options_.maximumBytes)
            return {.png = std::nullopt, .failure = "file larger than the artwork limit"};
        // Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2,000,000,005. Two
        // writes within one second can thus still differ.
        modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
        size = status.st_size;
        {
            WexBase::UnfairLockGuard guard(lock_);
            const auto found = cache_.find(player);
            if (found != cache_.end() && found->second.url == url && found->second.modifiedNanoseconds == modified &&
                found->second.size == size)
                return found->second.result;
        }
        WexBase::Data data;
        std::vector<char> buffer(64 * 1024);
        try {
            while (true) {
                const auto count = file.readSome(buffer);
                if (count == 0) break;
                data.insert(data.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
                // The size was checked above, but the file may have grown since, so the bytes
                // actually read are counted as well.
                if (data.size() > options_.maximumBytes) {
                    failed.failure = "file larger than the artwork limit";
                    break;
                }
            }
        } catch (const platform::posix::PosixError&) {
            failed.failure = "cannot read " + *path;
        }
        if (failed.failure.empty()) bytes = std::move(data);
    } else {
        {
            WexBase::UnfairLockGuard guard(lock_);
            const auto found = cache_.find(player);
            if (found != cache_.end() && found->second.url == url && found->second.size < 0)
                return found->second.result;
        }
        if (startsWith(url, "data:")) {
            const auto comma = url.find(',');
            if (comma == std::string::npos) {
                failed.failure = "malformed data URL";
            } else {
                // In "data:image/png;base64,AAAA" the comma is at 21, so the header is the 16
                // characters from 5 and the payload starts at 22. The media type is not used; the
                // decoder judges the bytes.
                const std::string_view header(url.data() + 5, comma - 5);
                const std::string_view payload(url.data() + comma + 1, url.size() - comma - 1);
                const bool base64 = header.size() >= 7 && header.substr(header.size() - 7) == ";base64";
                if (base64) {
                    bytes = WexBase::base64Decoded(payload);
                } else if (auto text = percentDecoded(payload)) {
                    bytes = WexBase::Data(text->begin(), text->end());
                }
                if (!bytes) failed.failure = "malformed data URL";
                else if (bytes->size() > options_.maximumBytes) {
                    // Emptied so that the end of the function takes the failure instead of
                    // decoding.
                    bytes.reset();
                    failed.failure = "data larger than the artwork limit";
                }
            }
        } else if (startsWith(url, "https:") || startsWith(url, "http:")) {
            try {
                auto download = options_.session->download(
                    {.url = url, .timeoutInterval = options_.timeout, .deadline = options_.deadline});
                // Integer division keeps 200 to 299 and turns down the rest, such as 304, which
                // gives 3.
                if (download.response.statusCode / 100 != 2) {
                    failed.failure = "HTTP status " + std::to_string(download.response.statusCode);
                } else {
                    std::ifstream in(download.file.path(), std::ios::binary);
                    WexBase::Data data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    // A session from the options may have a different limit from this loader's, so
                    // the size is checked again here.
                    if (data.size() > options_.maximumBytes) failed.failure = "download larger than the artwork limit";
                    else bytes = std::move(data);
                }
            } catch (const std::exception& error) {
                failed.failure = std::string("download failed: ") + error.what();
            }
        } else {
            failed.failure = "unsupported URL scheme";
        }
    }
    // On reaching this point either bytes is set or failed carries a reason.
    Result result = bytes ? reencode(*bytes, options_.maximumDimension) : failed;
    WexBase::UnfairLockGuard guard(lock_);
    // Replaces the player's former entry, failures included, so the same failing URL is not tried
    // again while it matches. The early returns for files that cannot be opened or are refused do
    // not come here and are checked afresh on the next load.
    cache_[player] = CacheEntry{.url = url, .modifiedNanoseconds = modified, .size = size, .result = result};
    return result;
}

} // namespace platform::mediaremote
