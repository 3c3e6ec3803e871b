/*
 * Builds one sample manifest and compares its JSON with golden files, then checks date formatting
 * and the text of the archiving error. sampleManifest serves both golden tests: one serialises the
 * whole record, the other writes its first discovered target to disk and checks the file's mode as
 * well. The sample's times all come from two fixed dates, so the output does not depend on the
 * clock. The sample and the fixtures must be changed together.
 */
#include "Wexlo/Diagnostics/ProcessDiagnosticsError.hpp"
#include "Wexlo/Diagnostics/ProcessDiagnosticsRecords.hpp"

#include "Wexlo/Diagnostics/tests/Process/FileText.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace Wexlo {
namespace {

using testing::fileText;

// 2026-12-17T20:41:07Z and 30.9 s later.
const WexBase::Date kStarted = WexBase::Date::fromUnixTime(1'797'540'067.25);
// 07.25 s plus 30.9 s is 38.15 s, so the end is written as 20:41:38. Had the fraction of the start
// been dropped first, it would be 37.
const WexBase::Date kEnded = kStarted.addingTimeInterval(30.9);

// The records differ in which optional fields they fill, so the golden form covers both presence
// and absence. One target has a bundle identifier and no command, the other the reverse; one
// command has a termination status, the other only a launch error.
Manifest sampleManifest() {
    TargetProcess application{.pid = 734,
                              .name = "Wexlo",
                              .bundleIdentifier = "org.wexlo.Wexlo",
                              .executablePath = "/usr/bin/Wexlo",
                              .discoverySources = {"currentProcess", "NSWorkspace"}};
    TargetProcess listed{.pid = 1200,
                         .name = "ClassicPeerAgent",
                         .executablePath = "/usr/libexec/wexlo/ClassicPeerAgent",
                         .command = "/usr/libexec/wexlo/ClassicPeerAgent --serve",
                         .discoverySources = {"ps"}};
    CommandResult ran{.name = "sample",
                      .executablePath = "/usr/libexec/wexlo/wexlo-sample",
                      .arguments = {"1200", "5", "-f", "/tmp/r/ProcessDiagnostics/001200-ClassicPeerAgent/sample.txt"},
                      .startedAt = kStarted,
                      .endedAt = kEnded,
                      .timeoutSeconds = 15,
                      .timedOut = true,
                      .terminationStatus = 9,
                      .terminationReason = "uncaughtSignal",
                      .stdoutURL = "001200-ClassicPeerAgent/sample.stdout.txt",
                      .stderrURL = "001200-ClassicPeerAgent/sample.stderr.txt",
                      .generatedOutputURL = "001200-ClassicPeerAgent/sample.txt",
                      .stdoutTruncated = true,
                      .generatedOutputTruncated = true};
    CommandResult notLaunched{.name = "leaks",
                              .executablePath = "/usr/libexec/wexlo/wexlo-procinfo",
                              .arguments = {"leaks", "1200"},
                              .startedAt = kStarted,
                              .endedAt = kStarted,
                              .timeoutSeconds = 30,
                              .stdoutURL = "001200-ClassicPeerAgent/leaks.stdout.txt",
                              .stderrURL = "001200-ClassicPeerAgent/leaks.stderr.txt",
                              .launchError = "target exited"};
    Manifest manifest;
    manifest.generatedAt = kEnded;
    manifest.feedbackLocalID = "6F1C2A9E-0B4D-4C1A-9E55-1D2B3C4D5E6F";
    manifest.reasonID = 42;
    manifest.reasonTitle = "Battery / charging";
    manifest.sampleDurationSeconds = 5;
    // One place for two discovered targets, which agrees with the single selected target and
    // targetLimitApplied below.
    manifest.maxTargets = 1;
    manifest.discoveredTargets = {application, listed};
    manifest.selectedTargets = {listed};
    manifest.targetLimitApplied = true;
    manifest.discoveryCommands = {notLaunched};
    manifest.targetReports = {{.process = listed, .directory = "001200-ClassicPeerAgent", .commands = {notLaunched, ran}}};
    // These texts come from the tested code, so rewording a note also changes the golden manifest.
    manifest.notes = Manifest::standardNotes();
    return manifest;
}

TEST(ProcessDiagnosticsRecords, ManifestMatchesItsGoldenForm) {
    // Sorted keys at every level, "\/", no null, ISO dates in whole seconds.
    EXPECT_EQ(reportJSON(sampleManifest().value()), fileText(WEXLO_TEST_FIXTURES "/manifest.json"));
}

TEST(ProcessDiagnosticsRecords, ProcessFileIsWrittenPrivatelyInItsGoldenForm) {
    WexTesting::TemporaryFolder folder;
    const auto path = folder.path() / "process.json";
    // Element 0 is the application, the target with a bundle identifier and no command line.
    writeReportFile(sampleManifest().discoveredTargets[0].value(), path);
    EXPECT_EQ(fileText(path), fileText(WEXLO_TEST_FIXTURES "/process.json"));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(ProcessDiagnosticsRecords, DatesAreUTCWholeSeconds) {
    EXPECT_EQ(iso8601(kStarted), "2026-12-17T20:41:07Z");
    EXPECT_EQ(iso8601(WexBase::Date{0}), "2001-01-01T00:00:00Z");
    // Half a second before the reference date must round down to 23:59:59. Cutting the fraction
    // towards zero would give midnight, a second too late.
    EXPECT_EQ(iso8601(WexBase::Date{-0.5}), "2000-12-31T23:59:59Z");
}

TEST(ProcessDiagnosticsError, NamesTheArchiverStatusOrUnknown) {
    EXPECT_EQ(ProcessDiagnosticsError::archiveFailed(1).errorDescription(),
              "Failed to archive process diagnostics. ditto exit status: 1.");
    // An archiver that left no exit status is reported in words, not as a made-up number.
    EXPECT_EQ(ProcessDiagnosticsError::archiveFailed(std::nullopt).errorDescription(),
              "Failed to archive process diagnostics. ditto exit status: unknown.");
}

} // namespace
} // namespace Wexlo
