// The environment summary of a report: its lines from a fake /sys and /proc
// tree with a fixed locale, and the texts of byte counts and durations.

#include "FormFixture.hpp"

#include "feedback-core/Form/FormattedCounts.hpp"

#include "WexFoundation/Host/ProcessInfo.hpp"

#include <unicode/locid.h>

#include <sstream>
#include <unistd.h>

using namespace FormTesting;
using TellkitCore::ByteCountStyle;

// Checks the environment summary from its parts up to the whole text. Byte counts and uptimes are
// first formatted on their own, then a summary filled by hand shows the words for unknown or
// missing values. Last, a form model reads a fake sys and proc tree and has to produce the
// complete text. That test also changes the default locale of the process, so it restores the old
// one before it compares.
TEST(FormattedCounts, ByteCountsAndUptimes) {
    // The file style divides by 1000 and the binary style by 1024: 17179869184 / 1000^3 gives
    // 17.18 GB, while 1572864 / 1024^2 gives 1.5 MB. Kilobytes have no decimals, so 1500 bytes
    // round to 2 KB, and trailing zeros are dropped.
    const struct {
        std::int64_t bytes;
        ByteCountStyle style;
        const char* text;
    } counts[] = {
        {0, ByteCountStyle::file, "Zero KB"},          {1, ByteCountStyle::file, "1 byte"},
        {999, ByteCountStyle::file, "999 bytes"},       {1023, ByteCountStyle::binary, "1023 bytes"},
        {1024, ByteCountStyle::binary, "1 KB"},         {9437184, ByteCountStyle::binary, "9 MB"},
        {1572864, ByteCountStyle::binary, "1.5 MB"},    {17179869184, ByteCountStyle::file, "17.18 GB"},
        {16000000000, ByteCountStyle::file, "16 GB"},   {1500, ByteCountStyle::file, "2 KB"},
    };
    for (const auto& c : counts) EXPECT_EQ(TellkitCore::formattedByteCount(c.bytes, c.style), c.text) << c.bytes;

    // 93784 is 86400 + 7200 + 180 + 4. The .9 is cut off, not rounded up to five seconds.
    EXPECT_EQ(TellkitCore::formattedUptime(93784.9), "1d 2hr 3min 4sec");
    // Units that are zero are left out, except that a duration below one second still reads
    // "0sec".
    EXPECT_EQ(TellkitCore::formattedUptime(3600), "1hr");
    EXPECT_EQ(TellkitCore::formattedUptime(0.4), "0sec");
    EXPECT_EQ(TellkitCore::formattedUptime(-1), std::nullopt);
}

TEST(EnvironmentSummaryText, UnknownAndMissingValuesHaveTheirWords) {
    // Thermal state 7 has no name, the uptime of -5 cannot be formatted, and the helper's uptime
    // is not set at all; each of these gets a different wording below.
    TellkitCore::EnvironmentSummary summary{.operatingSystem = "Debian", .appShortVersion = "2.4.1", .appBuildNumber = 512,
                                            .hardware = "X1", .thermalState = 7, .systemUptime = -5,
                                            .processorCount = 8, .physicalMemory = 1000, .locale = "de_CH"};
    EXPECT_EQ(summary.text(),
              "Operating System: Debian\nApplication Version: 2.4.1 (512)\nHardware: X1\nThermal State: Unknown\n"
              "System Uptime: Formatting Error\nWexloHelper Uptime: Unavailable\nProcessor Count: 8\nMemory: 1 KB\n"
              "Screens: \nLocale: de_CH");
}

TEST_F(FormFixture, SummaryReadsTheSystemTreeAndTheWindowsScreens) {
    const auto write = [&](const std::filesystem::path& relative, const std::string& text) {
        std::filesystem::create_directories((folder.path() / relative).parent_path());
        std::ofstream(folder.path() / relative) << text;
    };
    // Thermal files hold thousandths of a degree: 97000 is 97 degrees, above the hot trip point of
    // 95, which has to read as "Serious".
    write("sys/class/thermal/thermal_zone0/temp", "97000\n");
    write("sys/class/thermal/thermal_zone0/trip_point_0_type", "hot\n");
    write("sys/class/thermal/thermal_zone0/trip_point_0_temp", "95000\n");
    write("proc/uptime", "93784.50 1.00\n");
    std::filesystem::create_directories(folder.path() / "proc/4242");
    // The link dangles unless that program is installed, and creating it does not need the target.
    std::filesystem::create_symlink("/opt/wexlo/WexloHelper", folder.path() / "proc/4242/exe");
    std::ostringstream stat;
    stat << "4242 (WexloHelper) S";
    // The text above already holds fields 1 to 3. Eighteen zeros fill 4 to 21, so the start time
    // lands in field 22, where proc's stat format has it.
    for (int field = 4; field < 22; ++field) stat << " 0";
    // The start time is in clock ticks since boot, hence the factor. 93784.5 - 90000 leaves 3784.5
    // seconds, shown as 1hr 3min 4sec.
    stat << " " << 90000 * sysconf(_SC_CLK_TCK) << " 0\n";  // started 3784.5 s before now
    write("proc/4242/stat", stat.str());

    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("fr_CA"), status);
    auto given = options();
    given.screens = [] {
        // The second screen has no width or height, which must print as "Unknown Size" while its
        // scale is still shown.
        return std::vector<TellkitCore::ScreenDescription>{{"eDP-1", 1512, 982, 2}, {"HDMI-1", std::nullopt, std::nullopt, 1}};
    };
    const auto model = makeModel(given);
    const std::string text = model->basicEnvironmentInformation();
    icu::Locale::setDefault(previous, status);

    // Version, device model, processor count and memory come from the host running the test, so
    // they are computed here and not written as constants.
    const std::string expected =
        "Operating System: " + WexFoundation::ProcessInfo::operatingSystemVersionString() +
        "\nApplication Version: 2.3.4 (512)\nHardware: " + WexFoundation::ProcessInfo::deviceModel().value_or("Unknown") +
        "\nThermal State: Serious\nSystem Uptime: 1d 2hr 3min 4sec\nWexloHelper Uptime: 1hr 3min 4sec\nProcessor Count: " +
        std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "\nMemory: " +
        TellkitCore::formattedByteCount(static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE),
                                        ByteCountStyle::file) +
        "\nScreens: eDP-1 1512x982 (2x); HDMI-1 Unknown Size (1x)\nLocale: fr_CA";
    EXPECT_EQ(text, expected);
}
