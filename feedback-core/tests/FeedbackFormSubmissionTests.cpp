// One whole submission of the form through the real client against the
// loopback HTTP server: the requests in order, with their bodies.

#include "FormFixture.hpp"

#include "feedback-core/FeedbackAPIClient.hpp"

#include "WexBase/ValueJSON.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace TellkitCoreTesting {
// Declared by hand here, not through a header, so a change to its parameter types has to be
// repeated on this line or the test no longer links.
TellkitCore::Environment makeEnvironment(std::string baseURL, std::string apiKey);
}

using namespace FormTesting;

namespace {

// The limits leave room for what the test sends: a message of 20 characters lies between 5 and
// 500, and a file of 20 bytes is far below 4096. Reason 3 is the one the test preselects.
constexpr const char* kConfigJSON = R"({"minVersion":"2.0","minBuildNumber":1,"minBuildNumberBeta":1,
    "minMessageLength":5,"maxMessageLength":500,"maxAttachmentSize":4096,
    "reasons":[{"id":3,"title":"Crash","systemProfile":"notRequired","appLogs":"notRequired","crashLogs":"required"}],
    "frequencies":[],"blockedOSBuilds":[],"knownIssues":[]})";

} // namespace

TEST_F(FormFixture, WholeSubmissionAgainstTheService) {
    WexTesting::LoopbackHttpServer server;
    server.reply("/v1/config", {.body = kConfigJSON});
    // The service names each upload after its fileId (uploads run side by side).
    server.handle("/v1/attachments", [](const WexTesting::RecordedRequest& request) {
        // The 7 is the length of "fileId=", so the copy starts at the value and stops before the
        // next "&". The value stays percent-encoded: "fileId=Quick%20Step&" gives the attachment
        // id "A-Quick%20Step".
        const auto start = request.target.find("fileId=") + 7;
        const std::string fileId = request.target.substr(start, request.target.find('&', start) - start);
        return WexTesting::HttpReply{.body = R"({"localId":"x","attachmentId":"A-)" + fileId + R"(","name":"n"})"};
    });
    server.reply("/v1/reports", {.body = R"({"id":"RPT-9"})"});
    auto realClient = std::make_shared<TellkitCore::FeedbackAPIClient>(
        "train", TellkitCoreTesting::makeEnvironment(server.url("/v1"), "key-123"), false);
    const auto model = Model::make({TellkitCore::DiagnosisStepType::of<QuickStep>()}, realClient, {}, false, [] {}, options());
    // Results arrive on the client's queue and hop to the main queue.
    const auto settle = [&](const std::function<bool()>& done) {
        // Gives up after 2000 rounds of at least 10 ms, about 20 seconds, and reports nothing
        // itself. Each wait therefore needs a check after it that fails if the condition was never
        // met.
        for (int round = 0; round < 2000 && !done(); ++round) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };

    onMain([&] {
        model->setPreSelectedReasonID(3);
        model->loadForm();
    });
    settle([&] { return !model->reasons().value().empty(); });
    // Apart from the letters and digits, these characters have a meaning in a query or, like the
    // two UTF-8 bytes at the end, cannot stand there raw. A name that was not escaped would break
    // up the fileId parameter.
    const std::string name = "r&p=1+2#3%\xC3\xBC";  // travels as given, without an extension
    const auto file = writeFile(name, 20, 'z');
    onMain([&] {
        model->setSubject("Crashes");
        model->setMessage("It crashes on start.");
        model->addCustomAttachment(fileAttachment(file, name, ""));
        // A failed ASSERT inside a lambda leaves just the lambda. The submission is then skipped,
        // the wait below runs out and the check of the state ends the test.
        ASSERT_TRUE(model->canSubmit());
        model->submit();
    });
    settle([&] { return model->state().value().kind() == Model::State::Case::submitted; });
    ASSERT_EQ(model->state().value(), Model::State::submitted());
    EXPECT_EQ(model->stateDescription().value(), "Thank you for sending your feedback!\nIt was assigned the ID RPT-9.");

    // The configuration, both uploads in either order, then the report.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/v1/config");
    EXPECT_EQ(requests[3].path, "/v1/reports");
    // The diagnosis upload is known by its body "dx". Swapping puts it at index 1, so the checks
    // below hold whichever upload arrived first.
    if (requests[1].body != "dx") std::swap(requests[1], requests[2]);
    EXPECT_EQ(requests[1].path, "/v1/attachments");
    EXPECT_EQ(requests[1].body, "dx");
    // The "&" in the searched text marks the end of the value, so a longer id with the same
    // beginning would not match.
    EXPECT_NE(requests[1].target.find("fileId=Quick%20Step&"), std::string::npos) << requests[1].target;
    EXPECT_EQ(requests[2].path, "/v1/attachments");
    EXPECT_EQ(requests[2].body, std::string(20, 'z'));
    EXPECT_NE(requests[2].target.find("fileId=r%26p%3D1%2B2%233%25%C3%BC&"), std::string::npos) << requests[2].target;
    // An empty extension is still sent as a parameter, and as the last one.
    EXPECT_TRUE(requests[2].target.ends_with("&extension=")) << requests[2].target;

    const auto report = WexBase::ValueJSON::read(requests[3].body);
    EXPECT_EQ(report["reasonId"].integerValue(), 3);
    EXPECT_EQ(*report["subject"].stringValue(), "Crashes");
    // In the order the uploads succeeded.
    ASSERT_NE(report["attachments"].arrayValue(), nullptr);
    ASSERT_EQ(report["attachments"].arrayValue()->size(), 2u);
    std::vector<std::string> ids;
    for (std::size_t index = 0; index < 2; ++index) ids.push_back(*report["attachments"][index]["id"].stringValue());
    // Sorted because either upload may succeed first, which makes the order in the report vary
    // between runs.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"A-Quick%20Step", "A-r%26p%3D1%2B2%233%25%C3%BC"}));
    const std::string body = *report["messages"][std::size_t{0}]["body"].stringValue();
    EXPECT_EQ(body, "It crashes on start.\n\n" + model->basicEnvironmentInformation());
}
