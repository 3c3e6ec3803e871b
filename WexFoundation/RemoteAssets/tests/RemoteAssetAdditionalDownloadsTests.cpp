/*
 * Runs a provider against the loopback server to check what the extra files listed by a main asset
 * do to the cache, the staging folder and the published value. A test serves the extras first,
 * then fetches a main asset of version 9 that lists them, and afterwards reads the disk and the
 * log. The built-in copy is version 5, so a result of 9 means the whole install went through, and
 * 5 means the provider kept what it had. The server, the folders and the list of published values
 * come from the fixture and start empty for each test.
 */
#include "RemoteAssetProviderFixture.hpp"

#include "WexFoundation/LodoFoundation/Archive.hpp"

using namespace RemoteAssetTesting;
using WexFoundation::RemoteAssetAdditionalDownload;
using WexTesting::HttpReply;
using Level = platform::log::Level;

namespace {

class ExtrasTest : public ToyProviderTest {
protected:
    // Serves `bytes` at /v3/<path> with a signature of `signedBytes` (the same
    // bytes unless told otherwise) beside it.
    void serveSigned(const std::string& path, const std::string& bytes, std::optional<std::string> signedBytes = {}) {
        server_.reply("/v3/" + path, {.body = bytes});
        // Signing other bytes than those served gives a well-formed signature that does not fit
        // the file.
        server_.reply("/v3/" + path + ".sig", {.body = signatureOf(signedBytes.value_or(bytes))});
    }

    // Serves a new main asset, version 9, that lists `extras`, and fetches it;
    // returns what was published (the value after the extras, or the old one again).
    std::int64_t fetchVersionNineWith(std::vector<RemoteAssetAdditionalDownload> extras) {
        server_.reply("/v3/Toy.plist", {.status = 200, .headers = {{"ETag", "\"t9\""}}, .body = toyPlist(9, "p", extras)});
        // Kept in a member because a provider released during its download installs nothing, and
        // because tests read asset() afterwards.
        provider_ = makeProvider();
        // Published values pile up over a test, so a second call in the same test must look only
        // past this count.
        const auto before = published_.values().size();
        provider_->fetchRemoteAsset();
        const auto published = published_.waitFor(before + 1, std::chrono::seconds(30));
        drainMainQueue();
        // -1 means nothing was published within the 30 seconds; no toy version here has that
        // value.
        return published.size() > before ? published[before] : -1;
    }

    // Returns the archive's bytes, not its path, so that a test can both serve and sign them.
    std::string archiveOfFolder(const std::string& name) {
        const auto folder = home_.path() / "work" / name;
        writeAssetFile(folder / "inside.txt", "inside");
        const auto archive = home_.path() / "work" / (name + ".aar");
        LodoFoundation::Archive::compressDirectory(folder.string(), archive.string(),
                                                   LodoFoundation::CompressionAlgorithm::lzfse);
        return readAssetFile(archive);
    }

    std::vector<std::string> requestedPaths() {
        std::vector<std::string> paths;
        for (const auto& request : server_.requests()) paths.push_back(request.path);
        return paths;
    }

    // Extras lie beside the main asset under their last path component: "a/b.aar" becomes "b.aar".
    std::filesystem::path cached(const std::string& name) { return descriptor_.cachedAssetURL().parent_path() / name; }
    std::filesystem::path staged(const std::string& name) { return descriptor_.stagedAssetURL().parent_path() / name; }

    std::shared_ptr<Provider> provider_;
};

} // namespace

TEST_F(ExtrasTest, AnArchiveIsVerifiedExtractedAndPromotedAsItsFolder) {
    serveSigned("a/b.aar", archiveOfFolder("b"));
    EXPECT_EQ(fetchVersionNineWith({{"K1", "a/b.aar"}}), 9);
    // The order counts too: the main file, then the extra, then its signature.
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/v3/Toy.plist", "/v3/a/b.aar", "/v3/a/b.aar.sig"}));
    EXPECT_EQ(readAssetFile(cached("b") / "inside.txt"), "inside");
    EXPECT_FALSE(std::filesystem::exists(cached("b.aar")));
    EXPECT_FALSE(std::filesystem::exists(cached("b.aar.sig")));
    // Only the extracted folder moves to the cache; the archive and its signature stay behind in
    // staging.
    EXPECT_TRUE(std::filesystem::exists(staged("b.aar")));
    EXPECT_TRUE(std::filesystem::exists(staged("b.aar.sig")));
    EXPECT_EQ(toyVersionIn(descriptor_.cachedAssetURL()), 9);
    EXPECT_FALSE(std::filesystem::exists(descriptor_.stagedAssetURL()));
    EXPECT_EQ(provider_->asset().version, 9);
    EXPECT_EQ(storedTag(), "\"t9\"");
    EXPECT_EQ(log_.count("Finished installing 1 additional asset(s)", Level::defaultLevel), 1u);
}

TEST_F(ExtrasTest, AMissingSignatureFailsTheBatchAndKeepsTheMainFileStaged) {
    server_.reply("/v3/a/b.aar", {.body = archiveOfFolder("b")});
    // No reply is set for the signature, so its request ends in a 404 and version 5 is published
    // again.
    EXPECT_EQ(fetchVersionNineWith({{"K1", "a/b.aar"}}), 5);
    EXPECT_EQ(log_.count("Error downloading additional download from " + server_.url("/v3/a/b.aar.sig") +
                         ": HTTP error code 404"),
              1u);
    EXPECT_EQ(log_.count("Error processing additional downloads for 9: HTTP error code 404", Level::error), 1u);
    EXPECT_FALSE(std::filesystem::exists(cached("b")));
    EXPECT_TRUE(std::filesystem::exists(descriptor_.stagedAssetURL()));
    EXPECT_FALSE(std::filesystem::exists(descriptor_.cachedAssetURL()));
    EXPECT_EQ(provider_->asset().version, 5);
    // Mended: the tag of an install that did not finish is not kept.
    EXPECT_EQ(storedTag(), std::nullopt);
}

TEST_F(ExtrasTest, AFolderAtTheStagedPathFailsTheBatchAndStays) {
    serveSigned("a/b.json", "{}");
    std::filesystem::create_directories(staged("b.json") / "child");
    EXPECT_EQ(fetchVersionNineWith({{"K1", "a/b.json"}}), 5);
    EXPECT_EQ(log_.count("For some reason the additional download staging URL is a directory. This can't be, and I "
                         "refuse to delete directories because I'm a coward."),
              3u); // the copy failure, the download failure and the provider's line
    // The child folder's survival shows that nothing below the staged path was deleted.
    EXPECT_TRUE(std::filesystem::is_directory(staged("b.json") / "child"));
}

TEST_F(ExtrasTest, ATamperedLaterFileLeavesNoNewExtrasInTheCache) {
    serveSigned("c.json", "{\"c\":1}");
    // The record is served with 2 but signed with 1, so only this second file fails its check.
    serveSigned("d.json", "{\"d\":2}", std::string("{\"d\":1}"));
    EXPECT_EQ(fetchVersionNineWith({{"K1", "c.json"}, {"K1", "d.json"}}), 5);
    EXPECT_EQ(log_.count("Asset signature validation error for d.json: Asset signature invalid for asset at " +
                             staged("d.json").string() + " (keyID: K1)",
                         Level::error),
              1u);
    // Mended: every file is checked before any is promoted.
    EXPECT_FALSE(std::filesystem::exists(cached("c.json")));
    EXPECT_FALSE(std::filesystem::exists(cached("d.json")));
    EXPECT_TRUE(std::filesystem::exists(descriptor_.stagedAssetURL()));
}

TEST_F(ExtrasTest, APlainFileIsPromotedUnderItsName) {
    serveSigned("sub/c.json", "{\"c\":1}");
    EXPECT_EQ(fetchVersionNineWith({{"K1", "sub/c.json"}}), 9);
    // The "sub" folder of the remote path is not repeated in the cache.
    EXPECT_EQ(readAssetFile(cached("c.json")), "{\"c\":1}");
    EXPECT_FALSE(std::filesystem::exists(cached("c.json.sig")));
}

TEST_F(ExtrasTest, MalformedRecordsFailBeforeAnyRequest) {
    for (const auto& extra : {RemoteAssetAdditionalDownload{"K1", "../escape.json"},
                              RemoteAssetAdditionalDownload{"../K1", "b.json"}}) {
        SCOPED_TRACE(extra.path);
        // Counted anew on each pass, because the server keeps the requests of earlier ones.
        const auto before = server_.requests().size();
        EXPECT_EQ(fetchVersionNineWith({extra}), 5);
        EXPECT_EQ(server_.requests().size(), before + 1); // the main file only
    }
}

TEST_F(ExtrasTest, AFailedExtractionFailsAndAnOlderFolderIsNotPromoted) {
    // The signature fits these bytes, so the failure comes from the extraction and not from the
    // check.
    serveSigned("b.aar", "not an archive");
    // Stands where the archive would be extracted; promoting it would pass off old content as new.
    writeAssetFile(staged("b") / "old.txt", "old");
    EXPECT_EQ(fetchVersionNineWith({{"K1", "b.aar"}}), 5);
    EXPECT_EQ(log_.count("Failed to extract asset b.aar", Level::fault), 1u);
    EXPECT_FALSE(std::filesystem::exists(cached("b")));
    EXPECT_FALSE(std::filesystem::exists(staged("b")));
}

TEST_F(ExtrasTest, UnknownKeysFailTheCheck) {
    // Signed with the key stored as K1, while the record names K2, which has no key file.
    serveSigned("c.json", "{}");
    EXPECT_EQ(fetchVersionNineWith({{"K2", "c.json"}}), 5);
    // The check, the batch and the provider each log it.
    EXPECT_EQ(log_.count("is signed with unknown key: K2"), 3u);
}
