/*
 * Keeps one JSON file per widget instance id in folder_, written by store() and read back by
 * load(). Each method checks the id first, since it becomes part of a path, and quietly ignores
 * one that fails. The files can be lost at any time, so load() answers trouble with none and
 * deletes what it could not use.
 */
#include "WexloWidgetKitExtension/Host/WidgetEntryCache.hpp"

#include "platform/posix/AtomicFile.hpp"

#include "WexBase/ValueJSON.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace WexloWidgetKitExtension {

namespace {

constexpr std::uintmax_t kMaximumEntrySize = 1024 * 1024;

} // namespace

bool WidgetEntryCache::isValidInstanceId(const std::string& instanceId) {
    if (instanceId.empty() || instanceId.size() > 128 || instanceId == "." || instanceId == "..") return false;
    // Bytes are compared with ASCII ranges, so the answer does not depend on the locale and a
    // UTF-8 letter such as é fails.
    return std::all_of(instanceId.begin(), instanceId.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

void WidgetEntryCache::store(const std::string& instanceId, const WexBase::Value& entry) const {
    if (!isValidInstanceId(instanceId)) return;
    const auto text = WexBase::ValueJSON::write(entry);
    // Exactly 1048576 bytes still fit; one more and nothing is written.
    if (text.size() > kMaximumEntrySize) {
        remove(instanceId);
        return;
    }
    std::filesystem::create_directories(folder_);
    platform::posix::AtomicFile::replace(folder_ / (instanceId + ".json"),
                                         std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<WexBase::Value> WidgetEntryCache::load(const std::string& instanceId) const {
    if (!isValidInstanceId(instanceId)) return std::nullopt;
    const auto file = folder_ / (instanceId + ".json");
    std::error_code error;
    // The error_code form makes a missing file a plain none, ahead of the try block whose handler
    // deletes.
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    try {
        // Thrown to reach the handler below; checking before the read keeps a huge file out of
        // memory.
        if (size > kMaximumEntrySize) throw std::runtime_error("too large");
        std::ifstream in(file, std::ios::binary);
        std::stringstream contents;
        contents << in.rdbuf();
        return WexBase::ValueJSON::read(contents.str());
    } catch (const std::exception&) {
        // A cache: what cannot be read is dropped, the next timeline writes it anew.
        std::filesystem::remove(file, error);
        return std::nullopt;
    }
}

void WidgetEntryCache::remove(const std::string& instanceId) const {
    if (!isValidInstanceId(instanceId)) return;
    std::error_code error;
    std::filesystem::remove(folder_ / (instanceId + ".json"), error);
}

} // namespace WexloWidgetKitExtension
