#include "platform/inputtap/EvdevEventTap.hpp"

#include "platform/inputtap/CandidatePolicy.hpp"
#include "platform/inputtap/EvdevDecoder.hpp"
#include "platform/paths/Paths.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::inputtap {

namespace {

constexpr std::size_t kKeyBytes = KEY_CNT / 8 + 1;
using KeyBits = std::array<std::uint8_t, kKeyBytes>;
// A list of keyboards is a few lines; more is not read.
constexpr std::streamsize kLongestConfig = 64 * 1024;

std::vector<std::string> readNamedNodes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return {};
    std::string text(static_cast<std::size_t>(kLongestConfig), '\0');
    stream.read(text.data(), kLongestConfig);
    text.resize(static_cast<std::size_t>(stream.gcount()));
    return CandidatePolicy::namedNodes(text);
}

// The by-id names that point at the node.
std::vector<std::string> byIdNames(const std::filesystem::path& directory, const std::filesystem::path& node) {
    std::vector<std::string> names;
    std::error_code error;
    const auto target = std::filesystem::canonical(node, error);
    if (error) return names;
    for (const auto& entry : std::filesystem::directory_iterator(directory / "by-id", error)) {
        std::error_code linkError;
        if (std::filesystem::canonical(entry.path(), linkError) == target && !linkError) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

std::string ioctlText(int fd, unsigned long request) {
    std::array<char, 256> text{};
    if (::ioctl(fd, request, text.data()) < 0) return {};
    text.back() = '\0';
    return text.data();
}

bool isEventNode(const std::string& name) { return name.rfind("event", 0) == 0; }

// A uinput device with the node's keys and misc codes, under the clone name.
posix::FileDescriptor makeClone(const std::filesystem::path& uinputPath, int device, const KeyBits& keys,
                                const input_id& id, const std::string& name) {
    posix::FileDescriptor clone(::open(uinputPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!clone) return clone;
    const int fd = clone.get();
    bool ok = ::ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0 && ::ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0;
    for (unsigned key = 0; ok && key < KEY_CNT; ++key) {
        if (EvdevDecoder::isKeySet(keys, key)) ok = ::ioctl(fd, UI_SET_KEYBIT, key) == 0;
    }
    std::array<std::uint8_t, MSC_CNT / 8 + 1> misc{};
    if (ok && ::ioctl(device, EVIOCGBIT(EV_MSC, misc.size()), misc.data()) >= 0 &&
        std::any_of(misc.begin(), misc.end(), [](std::uint8_t byte) { return byte != 0; })) {
        ok = ::ioctl(fd, UI_SET_EVBIT, EV_MSC) == 0;
        for (unsigned code = 0; ok && code < MSC_CNT; ++code) {
            if (EvdevDecoder::isKeySet(misc, code)) ok = ::ioctl(fd, UI_SET_MSCBIT, code) == 0;
        }
    }
    uinput_setup setup{};
    setup.id = id;
    const std::string cloneName = EvdevTapFactory::kCloneNamePrefix + name;
    std::strncpy(setup.name, cloneName.c_str(), UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) clone.reset();
    return clone;
}

} // namespace

std::shared_ptr<EvdevEventTap> EvdevEventTap::open(const EvdevTapOptions& options, Callback callback) {
    auto tap = std::make_shared<EvdevEventTap>(options, std::move(callback));
    const platform::log::Logger& log = tap->logger_;
    {
        // The clones need uinput: without it nothing could pass through.
        const posix::FileDescriptor probe(::open(options.uinputPath.c_str(), O_WRONLY | O_CLOEXEC));
        if (!probe) {
            log.error(fmt::format("Cannot open {}: {}", options.uinputPath.string(), std::strerror(errno)));
            return nullptr;
        }
    }
    tap->wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    tap->hotPlug_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!tap->wake_ || !tap->hotPlug_ ||
        ::inotify_add_watch(tap->hotPlug_.get(), options.inputDirectory.c_str(), IN_CREATE | IN_ATTRIB) < 0) {
        log.error(fmt::format("Cannot watch {}: {}", options.inputDirectory.string(), std::strerror(errno)));
        return nullptr;
    }
    int added = 0;
    int denied = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(options.inputDirectory, error)) {
        if (!isEventNode(entry.path().filename().string())) continue;
        switch (tap->admit(entry.path())) {
        case Admission::added: ++added; break;
        case Admission::denied: ++denied; break;
        case Admission::skipped: break;
        }
    }
    if (added == 0 && denied > 0) {
        log.error(fmt::format("No access to the input devices ({} denied): install the udev rule or join the group "
                              "\"input\"",
                              denied));
        return nullptr;
    }
    return tap;
}

EvdevEventTap::EvdevEventTap(EvdevTapOptions options, Callback callback)
    : options_(std::move(options)),
      callback_(std::move(callback)),
      logger_(WexBase::BuildIdentity::identifier("InputTap"), "Evdev") {
    if (!options_.open) {
        options_.open = [](const std::filesystem::path& path, int flags) { return ::open(path.c_str(), flags); };
    }
    namedNodes_ = readNamedNodes(options_.configFile.empty() ? platform::paths::configDirectory() / "media-keys.conf"
                                                             : options_.configFile);
}

EvdevEventTap::~EvdevEventTap() { closeAll(); }

std::optional<EvdevEventTap::Candidate> EvdevEventTap::openCandidate(const std::filesystem::path& path,
                                                                     Admission& refusal) const {
    refusal = Admission::skipped;
    posix::FileDescriptor device(options_.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!device) {
        if (errno == EACCES || errno == EPERM) refusal = Admission::denied;
        return std::nullopt;
    }
    const int fd = device.get();
    Candidate candidate;
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, candidate.keys.size()), candidate.keys.data()) < 0) return std::nullopt;
    candidate.name = ioctlText(fd, EVIOCGNAME(256));
    if (candidate.name.rfind(EvdevTapFactory::kCloneNamePrefix, 0) == 0) return std::nullopt;
    if (options_.acceptsDevice && !options_.acceptsDevice(candidate.name)) return std::nullopt;
    if (!CandidatePolicy::carriesMediaKey(candidate.keys)) return std::nullopt;
    const bool named = CandidatePolicy::carriesLetters(candidate.keys) &&
                       CandidatePolicy::isNamed(byIdNames(options_.inputDirectory, path), namedNodes_);
    if (!CandidatePolicy::isCandidate(candidate.keys, named)) return std::nullopt;
    candidate.device = std::move(device);
    return candidate;
}

bool EvdevEventTap::hasAccess(const EvdevTapOptions& options) {
    if (!posix::FileDescriptor(::open(options.uinputPath.c_str(), O_WRONLY | O_CLOEXEC))) return false;
    const EvdevEventTap probe(options, {});
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(options.inputDirectory, error)) {
        if (!isEventNode(entry.path().filename().string())) continue;
        Admission refusal = Admission::skipped;
        if (probe.openCandidate(entry.path(), refusal)) return true;
    }
    return false;
}

EvdevEventTap::Admission EvdevEventTap::admit(const std::filesystem::path& path) {
    Admission refusal = Admission::skipped;
    auto candidate = openCandidate(path, refusal);
    if (!candidate) return refusal;
    posix::FileDescriptor device = std::move(candidate->device);
    const int fd = device.get();
    const KeyBits& keys = candidate->keys;
    const std::string& name = candidate->name;

    input_id id{};
    ::ioctl(fd, EVIOCGID, &id);
    auto node = std::make_unique<Node>();
    node->path = path;
    // The clone first, so that nothing the grab holds back is lost.
    node->clone = makeClone(options_.uinputPath, fd, keys, id, name);
    if (!node->clone) {
        logger_.error(fmt::format("Cannot make a uinput clone of {}", path.string()));
        return Admission::skipped;
    }
    if (::ioctl(fd, EVIOCGRAB, 1) < 0) {
        logger_.error(fmt::format("Cannot grab {}: {}", path.string(), std::strerror(errno)));
        return Admission::skipped;
    }
    node->device = std::move(device);
    node->reader.emplace(fd, node->clone.get(), EvdevDecoder::senderIdentifier(id, ioctlText(fd, EVIOCGPHYS(256))),
                         [fd] {
                             KeyBits state{};
                             return ::ioctl(fd, EVIOCGKEY(state.size()), state.data()) >= 0
                                        ? EvdevDecoder::modifierFlags(state)
                                        : 0;
                         });
    nodes_.push_back(std::move(node));
    return Admission::added;
}

bool EvdevEventTap::isKnown(const std::filesystem::path& path) const {
    return std::any_of(nodes_.begin(), nodes_.end(), [&](const auto& node) { return node->path == path; });
}

void EvdevEventTap::run() {
    while (!stopRequested_) {
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (invalidated_) break;
        }
        std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}, {hotPlug_.get(), POLLIN, 0}};
        for (const auto& node : nodes_) fds.push_back({node->device.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            logger_.error(fmt::format("Input read loop failed: {}", std::strerror(errno)));
            invalidated();
            break;
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto ignored = ::read(wake_.get(), &count, sizeof count);
            continue;
        }
        if (fds[1].revents != 0) readHotPlug();
        bool failed = false;
        // The node list may have grown; only the polled nodes are read.
        for (std::size_t index = fds.size() - 1; index >= 2 && !failed; --index) {
            if (fds[index].revents == 0) continue;
            auto& reader = *nodes_[index - 2]->reader;
            const auto outcome = reader.drain(callback_, enabled_);
            failed = outcome == EvdevNodeReader::Outcome::cloneFailed;
            if (outcome == EvdevNodeReader::Outcome::gone) {
                reader.endSwallowedKeys(callback_);
                nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(index - 2));
            }
        }
        if (failed) {
            logger_.error("A uinput clone failed");
            invalidated();
            break;
        }
    }
    closeAll();
}

void EvdevEventTap::readHotPlug() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const auto length = ::read(hotPlug_.get(), buffer.data(), buffer.size());
        if (length <= 0) return;
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(length);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            offset += sizeof(inotify_event) + event->len;
            if (event->len == 0 || !isEventNode(event->name)) continue;
            const auto path = options_.inputDirectory / event->name;
            if (!isKnown(path)) admit(path);
        }
    }
}

void EvdevEventTap::stop() {
    stopRequested_ = true;
    if (wake_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(wake_.get(), &one, sizeof one);
    }
}

void EvdevEventTap::setEnabled(bool enabled) { enabled_ = enabled; }

void EvdevEventTap::invalidate() {
    // The loop closes the nodes (releasing the grabs) when it wakes.
    stop();
    invalidated();
}

void EvdevEventTap::invalidated() {
    InvalidationCallback callback;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (invalidated_) return;
        invalidated_ = true;
        callback = onInvalidated_;
    }
    if (callback) callback(*this);
}

void EvdevEventTap::setInvalidationCallback(InvalidationCallback callback) {
    WexBase::UnfairLockGuard guard(lock_);
    onInvalidated_ = std::move(callback);
}

void EvdevEventTap::closeAll() {
    for (const auto& node : nodes_) {
        // Closing the device releases its grab; the clone goes with its descriptor.
        ::ioctl(node->clone.get(), UI_DEV_DESTROY);
    }
    nodes_.clear();
}

} // namespace platform::inputtap
