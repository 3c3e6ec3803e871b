// Custom attachments: the size limit when a file is added and again when it
// is read, the file panel and its alerts, links and FIFOs.

#include "FormFixture.hpp"

#include "feedback-core/Form/AttachmentFile.hpp"

#include <sys/stat.h>

using namespace FormTesting;

namespace {

// Answers the file panel with a fixed choice and records each panel and alert. The choice is not
// used up, so one presenter can serve several models, and its records add up across them.
struct ScriptedPresenter final : Model::Presenter {
    std::optional<std::vector<std::string>> runOpenPanel(const OpenPanel& panel) override {
        panels.push_back(panel);
        return chosen;
    }
    void runAlert(const Alert& alert) override { alerts.push_back(alert); }

    std::optional<std::vector<std::string>> chosen;
    std::vector<OpenPanel> panels;
    std::vector<Alert> alerts;
};

// Returns the text of the refusal, or an empty string if the file was added. Other exceptions pass
// through, so a missing file, which raises a filesystem error, is checked without this helper.
std::string addError(Model& model, const TellkitCore::ReportAttachment& attachment) {
    try {
        model.addCustomAttachment(attachment);
    } catch (const Model::AttachmentError& error) {
        return error.localizedDescription;
    }
    return "";
}

} // namespace

TEST_F(FormFixture, SizeLimitIsExclusive) {
    const auto model = loadedModel();
    onMain([&] {
        // The limit is 1024 bytes: a file of exactly that size is refused, and one of 1023 is
        // taken.
        EXPECT_EQ(addError(*model, fileAttachment(writeFile("at.txt", 1024), "at")),
                  "That file is too large, the maximum allowed file size is 1 KB.");
        EXPECT_EQ(addError(*model, fileAttachment(writeFile("under.txt", 1023), "under")), "");
        EXPECT_EQ(addError(*model, TellkitCore::ReportAttachment("mem", TellkitCore::ReportAttachment::Contents::payload({1}), "")),
                  "Custom attachments must reference a file URL.");
        EXPECT_THROW(model->addCustomAttachment(fileAttachment((folder.path() / "missing").string(), "missing")),
                     std::filesystem::filesystem_error);
    });
    // The refused attachments left nothing behind in the list.
    ASSERT_EQ(model->customAttachments().value().size(), 1u);
    EXPECT_EQ(model->customAttachments().value()[0].id, "under");

    const auto unloaded = makeModel();
    // The size limit comes with the configuration, so even a file of one byte is refused before
    // that has loaded.
    onMain([&] { EXPECT_EQ(addError(*unloaded, fileAttachment(writeFile("x.txt", 1), "x")), "Not configured."); });
}

TEST_F(FormFixture, PickedFilesAreAddedInOrderWithOneAlertPerRefusal) {
    const auto model = loadedModel();
    auto presenter = std::make_shared<ScriptedPresenter>();
    // The file that is too large stands between two good ones. Its refusal must not stop the files
    // after it.
    presenter->chosen = std::vector<std::string>{writeFile("console.log", 10), writeFile("big.mov", 2000),
                                                 writeFile("README", 5)};
    model->setPresenter(presenter);
    onMain([&] { model->addAttachment(); });

    ASSERT_EQ(presenter->panels.size(), 1u);
    EXPECT_EQ(presenter->panels[0].prompt, "Attach");
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].messageText, "Error Adding Attachment");
    EXPECT_EQ(presenter->alerts[0].informativeText, "That file is too large, the maximum allowed file size is 1 KB.");
    const auto added = model->customAttachments().value();
    ASSERT_EQ(added.size(), 2u);
    // The id is the file name without its extension. "README" has none, so its whole name is the
    // id and the extension is empty.
    EXPECT_EQ(added[0].id, "console");
    EXPECT_EQ(added[0].fileExtension, "log");
    EXPECT_EQ(added[1].id, "README");
    EXPECT_EQ(added[1].fileExtension, "");

    // Before the configuration has loaded, every picked file is refused with an alert of its own.
    const auto unloaded = makeModel();
    unloaded->setPresenter(presenter);
    onMain([&] { unloaded->addAttachment(); });
    // The presenter is the same as before: one alert from the first model and three from this one
    // make 4, the last at index 3.
    ASSERT_EQ(presenter->alerts.size(), 4u);
    EXPECT_EQ(presenter->alerts[3].informativeText, "Not configured.");
    EXPECT_TRUE(unloaded->customAttachments().value().empty());

    // Removing an entry added twice removes the earlier one only.
    onMain([&] {
        // The list is now console, README, console. Taking out the first match leaves README,
        // console; removing the later one would give the opposite order.
        model->addCustomAttachment(added[0]);
        model->removeCustomAttachment(added[0]);
    });
    const auto after = model->customAttachments().value();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].id, "README");
    EXPECT_EQ(after[1].id, "console");
}

TEST_F(FormFixture, FilesChangedAfterAddingAreNotSent) {
    const auto model = loadedModel();
    // At 1000 bytes it is under the limit of 1024 when added. The 100 bytes appended later bring
    // it to 1100.
    const auto grows = writeFile("grows.txt", 1000);
    const auto target = writeFile("target.txt", 10, 't');
    const auto link = (folder.path() / "link.txt").string();
    std::filesystem::create_symlink(target, link);
    const auto fifoLater = writeFile("fifo-later.txt", 10);
    const auto fifo = (folder.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    onMain([&] {
        model->addCustomAttachment(fileAttachment(grows, "grows"));
        model->addCustomAttachment(fileAttachment(link, "link"));
        model->addCustomAttachment(fileAttachment(fifoLater, "fifo-later"));
        // A FIFO has no file size to check, so it is refused when it is added. An ordinary
        // blocking open of it for reading would wait for a writer.
        EXPECT_EQ(addError(*model, fileAttachment(fifo, "pipe")), "Failed to determine the file size for the attachment.");
    });
    // The link's target was taken when it was added.
    EXPECT_EQ(model->customAttachments().value()[1].contents.fileURL()->filePath(), std::filesystem::canonical(target).string());

    std::ofstream(grows, std::ios::app) << std::string(100, 'b');
    // The same path now names a FIFO. The submission has to skip it and still finish, without
    // waiting for someone to write.
    std::filesystem::remove(fifoLater);
    ASSERT_EQ(::mkfifo(fifoLater.c_str(), 0600), 0);
    // The link now points to the file that has grown. The upload still carries the 10 bytes of the
    // first target, because the path was resolved when the file was added.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(grows, link);
    onMain([&] { model->submit(); });
    drain();

    ASSERT_EQ(client->uploads.size(), 1u);
    EXPECT_EQ(client->uploads[0].id, "link");
    EXPECT_EQ(client->uploads[0].data, WexBase::Data(10, 't'));
    auto unsent = model->unsentAttachments().value();
    std::sort(unsent.begin(), unsent.end());
    EXPECT_EQ(unsent, (std::vector<std::string>{"fifo-later", "grows"}));
    EXPECT_EQ(model->state().value().kind(), Model::State::Case::submitted);

    // A link put where the resolved file was is not followed.
    const auto second = loadedModel();
    const auto plain = writeFile("plain.txt", 5);
    onMain([&] { second->addCustomAttachment(fileAttachment(plain, "plain")); });
    std::filesystem::remove(plain);
    // The target is a regular file of 10 bytes, well within the limit, so the link itself is the
    // reason for the refusal.
    std::filesystem::create_symlink(target, plain);
    // Both models use the same client. Without clearing, the upload from the first submission
    // would still be in the list.
    client->uploads.clear();
    onMain([&] { second->submit(); });
    drain();
    EXPECT_TRUE(client->uploads.empty());
    EXPECT_EQ(second->unsentAttachments().value(), std::vector<std::string>{"plain"});
}

// The file is read into the buffer the upload sends, whatever its size says:
// a large file whole, a file whose size reads 0 (a kernel's report) as far as
// it goes, and one at the limit refused.
TEST_F(FormFixture, AttachmentFilesAreReadWhole) {
    // 307207 bytes, not a multiple of 1024, so a reader that works in blocks of such a size has to
    // handle a shorter last piece.
    WexBase::Data pattern(300 * 1024 + 7);
    // The first term alone would repeat every 256 bytes. The second shifts it, so position 0 holds
    // 0 and position 256 holds 1, and a block that is lost or read twice shows up in the
    // comparison.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    const auto large = (folder.path() / "large.bin").string();
    std::ofstream(large, std::ios::binary).write(reinterpret_cast<const char*>(pattern.data()),
                                                 static_cast<std::streamsize>(pattern.size()));
    EXPECT_EQ(TellkitCore::readAttachmentFile(large, 1024 * 1024), pattern);

    const auto reported = TellkitCore::readAttachmentFile("/proc/self/status", 1024 * 1024);
    const std::string text(reported.begin(), reported.end());
    EXPECT_TRUE(text.starts_with("Name:")) << text;
    // This entry stands further down than the first line, which shows that the reading went on
    // past the beginning.
    EXPECT_NE(text.find("\nVmRSS:"), std::string::npos);

    // The limit is exclusive here too: 100 bytes at a limit of 100 are refused, and 99 are read.
    EXPECT_THROW(TellkitCore::readAttachmentFile(writeFile("at.txt", 100), 100), TellkitCore::AttachmentFileError);
    EXPECT_EQ(TellkitCore::readAttachmentFile(writeFile("under.txt", 99), 100), WexBase::Data(99, 'a'));
}

TEST(FileURL, PathsSurviveTheRoundTripAndOtherURLsHaveNone) {
    // An unescaped "#" would start a fragment and "%" an escape, so the path has to be encoded on
    // the way in and decoded on the way out.
    for (const std::string path : {"/tmp/a b/r&p=1+2#3%\xC3\xBC", "/plain/README", "/"}) {
        EXPECT_EQ(TellkitCore::URL::fileURL(path).filePath(), path);
    }
    // In turn: another scheme, a foreign host, an escape cut short, an encoded zero byte, which
    // would end a C string early, and a path that is not absolute.
    for (const std::string text : {"https://example.org/x", "file://host/x", "file:///a%2", "file:///a%00b", "file:relative"}) {
        EXPECT_EQ(TellkitCore::URL{text}.filePath(), std::nullopt) << text;
    }
    // The scheme is matched without regard to case, and "localhost" counts as this machine.
    EXPECT_EQ(TellkitCore::URL{"FILE://localhost/x%20y"}.filePath(), "/x y");
}
