/*
 * Turns the records of a diagnostics run into JSON values, and those into report text and files.
 * Each record's value() builds a dictionary and calls value() on the records nested in it, so a
 * Manifest yields the whole tree. writeReportFile() gets its text from reportJSON(), which sorts
 * the keys of the finished tree before writing. The value() methods therefore need not care about
 * the order in which they add keys.
 */
#include "Wexlo/Diagnostics/ProcessDiagnosticsRecords.hpp"

#include "WexBase/ValueJSON.hpp"
#include "platform/posix/AtomicFile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace Wexlo {

namespace {

using WexBase::Value;
using Dictionary = WexBase::Value::Dictionary;

// An empty list becomes an empty array, so its key still appears in the report.
Value texts(const std::vector<std::string>& list) {
    Value::Array array;
    for (const auto& text : list) array.emplace_back(text);
    return Value(std::move(array));
}

// Works for any record type with a value() method; the order of the list is kept.
template <class Record>
Value records(const std::vector<Record>& list) {
    Value::Array array;
    for (const auto& record : list) array.push_back(record.value());
    return Value(std::move(array));
}

// Only an absent text drops the key; a present but empty one is written as "".
void setIfPresent(Dictionary& object, const char* key, const std::optional<std::string>& text) {
    if (text) object.set(key, *text);
}

// The writer keeps insertion order; the report's form wants every level sorted.
Value sortedKeys(const Value& value) {
    if (const auto* array = value.arrayValue()) {
        Value::Array sorted;
        // Elements keep their places, since array order carries meaning; only dictionaries inside
        // them are reordered.
        for (const auto& element : *array) sorted.push_back(sortedKeys(element));
        return Value(std::move(sorted));
    }
    if (const auto* object = value.dictionaryValue()) {
        auto keys = object->keys();
        std::sort(keys.begin(), keys.end());
        Dictionary sorted;
        // The key was taken from this same dictionary, so find() has an entry to return and the
        // dereference holds.
        for (const auto& key : keys) sorted.set(key, sortedKeys(*object->find(key)));
        return Value(std::move(sorted));
    }
    return value;
}

} // namespace

Value TargetProcess::value() const {
    Dictionary object{{"pid", static_cast<std::int64_t>(pid)}, {"name", name}};
    setIfPresent(object, "bundleIdentifier", bundleIdentifier);
    setIfPresent(object, "executablePath", executablePath);
    setIfPresent(object, "command", command);
    object.set("discoverySources", texts(discoverySources));
    return Value(std::move(object));
}

// Optional fields are added only when set, so a command that never launched can show launchError
// with no terminationStatus. The three truncation flags are written even when false.
Value CommandResult::value() const {
    Dictionary object{{"name", name},
                      {"executablePath", executablePath},
                      {"arguments", texts(arguments)},
                      {"startedAt", iso8601(startedAt)},
                      {"endedAt", iso8601(endedAt)},
                      {"timeoutSeconds", timeoutSeconds},
                      {"timedOut", timedOut}};
    // Widened to the 64-bit integer that the other integer fields also use.
    if (terminationStatus) object.set("terminationStatus", static_cast<std::int64_t>(*terminationStatus));
    setIfPresent(object, "terminationReason", terminationReason);
    setIfPresent(object, "stdoutURL", stdoutURL);
    setIfPresent(object, "stderrURL", stderrURL);
    setIfPresent(object, "generatedOutputURL", generatedOutputURL);
    setIfPresent(object, "launchError", launchError);
    object.set("stdoutTruncated", stdoutTruncated);
    object.set("stderrTruncated", stderrTruncated);
    object.set("generatedOutputTruncated", generatedOutputTruncated);
    return Value(std::move(object));
}

Value TargetReport::value() const {
    return Value(Dictionary{{"process", process.value()}, {"directory", directory}, {"commands", records(commands)}});
}

// These are not added by value(), which writes whatever notes holds; the code that fills a
// Manifest has to assign them. The command order in the first note is a promise to the report's
// reader, so it must change together with the order of execution.
std::vector<std::string> Manifest::standardNotes() {
    return {"Commands are executed sequentially for each selected process in this order: leaks, vmmap, heap, ps, sample.",
            "Individual command failures are preserved in the command metadata and stderr output files.",
            "Large command outputs are truncated to keep the feedback attachment uploadable."};
}

Value Manifest::value() const {
    return Value(Dictionary{{"generatedAt", iso8601(generatedAt)},
                            {"feedbackLocalID", feedbackLocalID},
                            {"reasonID", reasonID},
                            {"reasonTitle", reasonTitle},
                            {"sampleDurationSeconds", sampleDurationSeconds},
                            {"maxTargets", maxTargets},
                            {"discoveredTargets", records(discoveredTargets)},
                            {"selectedTargets", records(selectedTargets)},
                            {"targetLimitApplied", targetLimitApplied},
                            {"discoveryCommands", records(discoveryCommands)},
                            {"targetReports", records(targetReports)},
                            {"notes", texts(notes)}});
}

std::string iso8601(WexBase::Date date) {
    // floor() rather than a plain cast keeps times before 1970 right: -0.5 becomes -1 and prints
    // as 23:59:59 on 31 December 1969, where a cast would give 0.
    const auto seconds = static_cast<std::time_t>(std::floor(date.unixTime()));
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    // tm counts years from 1900 and months from 0, so December 2026 arrives as 126 and 11.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::string reportJSON(const Value& value) {
    using Options = WexBase::JSONWriteOptions;
    return WexBase::ValueJSON::write(sortedKeys(value), Options::foundationEncoder(Options::Layout::pretty));
}

void writeReportFile(const Value& value, const std::filesystem::path& path) {
    // The text is complete before the file is touched, so an encoding error leaves an existing
    // file as it was. It also has to outlive the span below, which only points into it.
    const auto text = reportJSON(value);
    platform::posix::AtomicFile::replace(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
}

} // namespace Wexlo
