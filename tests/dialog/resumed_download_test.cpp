// The signed mode goes on with a cut download from where it stopped (Range, If-Range), starts again when
// the server does not continue the kept bytes, and keeps nothing once the update is complete; the keyless
// program never sends Range.
#include "dialog/DialogFixture.h"

#include "signing/BuiltInKeys.h"
#include "signing/SignatureLine.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tavik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string Body = "0123456789abcdefghij"; // 20 bytes

class TResumedDownload : public TDialogTest {
protected:
    void TearDown() override {
        TDialogTest::TearDown();
        SetBuiltInManifestKeysForTesting({});
    }

    void Sign() { SetBuiltInManifestKeysForTesting({Key.Public}); }

    std::string Manifest() {
        return SignText(
            "[General]\r\nManifestURL=" + Server.Url("/tavik/beta/tavikversions.ini") +
                "\r\nSerial=" + std::to_string(++Serial) + "\r\nBaseURL=" + Server.Url("/files/") +
                "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\ndata.pak=20;1.0.0.0;data.pak\r\n"
                "[Hashes Group (default)]\r\ndata.pak=" +
                ToHex(Sha256(Body)) + "\r\n",
            Key);
    }

    // The first 8 bytes of the body arrive, then the connection is closed.
    void CutAnswer() {
        Server.Add("HTTP/1.1 200 OK\r\nContent-Length: 20\r\nETag: \"v1\"\r\n\r\n" + Body.substr(0, 8), true);
    }

    // A scan and an update with the given answers to the download; the error texts.
    std::vector<std::string> Run(const std::vector<std::string>& answers) {
        Dialog.reset();
        Messages.clear();
        Server.Add(Ok(Manifest()));
        for (const std::string& answer : answers)
            Server.Add(answer, true);
        OpenDialog();
        Press("btnScan");
        Press("btnUpdate");
        return ErrorTexts();
    }

    std::string LastRequest() const { return Server.Requests().back(); }

    std::vector<std::string> StateFiles() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Config.StatePath(), error))
            names.push_back(entry.path().extension().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TKeyPair Key = GenerateKeyPair();
    int Serial = 0;
};

TEST_F(TResumedDownload, ACutDownloadGoesOnWithTheRestOnly) {
    Sign();
    Server.Add(Ok(Manifest()));
    CutAnswer();
    OpenDialog();
    Press("btnScan");
    Press("btnUpdate");
    EXPECT_THAT(ErrorTexts(), ElementsAre(HasSubstr("Connection closed after 8 of 20 bytes")));
    EXPECT_FALSE(Package.Read("MANIFEST.LST").empty());
    EXPECT_FALSE(std::filesystem::exists(Package.File("data.pak")));
    EXPECT_THAT(StateFiles(), ElementsAre(".info", ".part"));
    // The next start asks for the rest, under the first answer's validator.
    const auto errors = Run({TScriptedHttpServer::Response(
        "HTTP/1.1 206 Partial Content", "Content-Range: bytes 8-19/20\r\nETag: \"v1\"\r\n", Body.substr(8))});
    EXPECT_THAT(errors, ElementsAre());
    EXPECT_THAT(LastRequest(), HasSubstr("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                         "Range: bytes=8-\r\nIf-Range: \"v1\"\r\n\r\n"));
    EXPECT_EQ(Package.Read("data.pak"), Body);
    EXPECT_THAT(StateFiles(),
                ElementsAre(".hashes")); // the file's hash recorded; no part outlives the update
    EXPECT_TRUE(Dialog->Transcript().ends_with("Downloading data.pak...\r\nDone.\r\n"));
}

TEST_F(TResumedDownload, AnswersThatDoNotContinueTheKeptBytesStartAgain) {
    Sign();
    const struct {
        const char* Name;
        std::vector<std::string> Answers;
        int Requests; // for the download
    } cases[] = {
        {"a server ignoring Range", {Ok(Body)}, 1},
        {"416", {TScriptedHttpServer::Response("HTTP/1.1 416 Range Not Satisfiable", "", ""), Ok(Body)}, 2},
        {"another range",
         {TScriptedHttpServer::Response("HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-19/20\r\n",
                                        Body),
          Ok(Body)},
         2},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Package.File("data.pak"));
        Run({"HTTP/1.1 200 OK\r\nContent-Length: 20\r\nETag: \"v1\"\r\n\r\n" + Body.substr(0, 8)});
        const std::size_t before = Server.Requests().size();
        EXPECT_THAT(Run(c.Answers), ElementsAre()) << c.Name;
        EXPECT_EQ(Server.Requests().size() - before, 1u + c.Requests) << c.Name;
        // The one request asked for the rest; of two, the second is the plain request.
        EXPECT_EQ(LastRequest().find("Range: bytes=8-") != std::string::npos, c.Requests == 1) << c.Name;
        EXPECT_EQ(Package.Read("data.pak"), Body) << c.Name;
        EXPECT_THAT(StateFiles(), ElementsAre(".hashes")) << c.Name;
    }
}

TEST_F(TResumedDownload, APartWhoseEntryChangedIsDroppedByTheScan) {
    Sign();
    Run({"HTTP/1.1 200 OK\r\nContent-Length: 20\r\nETag: \"v1\"\r\n\r\n" + Body.substr(0, 8)});
    EXPECT_THAT(StateFiles(), ElementsAre(".info", ".part"));
    Dialog.reset();
    Server.Add(Ok(SignText("[General]\r\nManifestURL=" + Server.Url("/tavik/beta/tavikversions.ini") +
                               "\r\nSerial=" + std::to_string(++Serial) +
                               "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\ndata.pak=\r\n",
                           Key)));
    OpenDialog();
    Press("btnScan");
    EXPECT_THAT(StateFiles(), ElementsAre());
}

TEST_F(TResumedDownload, TheKeylessProgramSendsThePlainRequestAfterACut) {
    Run({"HTTP/1.1 200 OK\r\nContent-Length: 20\r\nETag: \"v1\"\r\n\r\n" + Body.substr(0, 8)});
    EXPECT_THAT(Run({Ok(Body)}), ElementsAre());
    EXPECT_EQ(LastRequest(), "GET /files/data.pak HTTP/1.1\r\nContent-Type: text/html\r\nHost: 127.0.0.1:" +
                                 std::to_string(Server.Port()) +
                                 "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                                 "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
    EXPECT_EQ(Package.Read("data.pak"), Body);
    EXPECT_FALSE(std::filesystem::exists(Config.StatePath()));
}

} // namespace
} // namespace tavik::test
