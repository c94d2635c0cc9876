// The signed mode goes on with a cut download from where it stopped (Range, If-Range), starts again when
// the server does not continue the kept bytes, and keeps nothing once the update is complete; the keyless
// program never sends Range.
#include "dialog/DialogFixture.h"

#include "signing/BuiltInKeys.h"
#include "signing/SignatureLine.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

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

    // The names beside data.pak that are no package file: its kept part and validator.
    std::vector<std::string> PartFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Package.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".data.pak."))
                names.push_back(name.substr(name.rfind('.')));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The kept part of data.pak, or its validator, wherever the program keeps it; empty when none.
    std::filesystem::path KeptFile(bool validator) const {
        std::error_code error;
        for (const std::string& folder : {Package.Path(), Config.StatePath()})
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                const std::string name = entry.path().filename().string();
                if (name.ends_with(validator ? ".tavikpart-info" : ".tavikpart") ||
                    name.ends_with(validator ? ".part.info" : ".part"))
                    return entry.path();
            }
        return {};
    }

    // A cut first run: 8 bytes kept under the validator "v1".
    void KeepEightBytes() {
        std::filesystem::remove(Package.File("data.pak"));
        Run({"HTTP/1.1 200 OK\r\nContent-Length: 20\r\nETag: \"v1\"\r\n\r\n" + Body.substr(0, 8)});
        ASSERT_FALSE(KeptFile(false).empty());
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
    // The part and its validator wait hidden beside the file; nothing in the state folder.
    EXPECT_THAT(PartFiles(), ElementsAre(".tavikpart", ".tavikpart-info"));
    EXPECT_THAT(StateFiles(), ElementsAre());
    // The next start asks for the rest, under the first answer's validator.
    const auto errors = Run({TScriptedHttpServer::Response(
        "HTTP/1.1 206 Partial Content", "Content-Range: bytes 8-19/20\r\nETag: \"v1\"\r\n", Body.substr(8))});
    EXPECT_THAT(errors, ElementsAre());
    EXPECT_THAT(LastRequest(), HasSubstr("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                         "Range: bytes=8-\r\nIf-Range: \"v1\"\r\n\r\n"));
    EXPECT_EQ(Package.Read("data.pak"), Body);
    EXPECT_THAT(StateFiles(), ElementsAre(".hashes")); // the file's hash recorded
    EXPECT_THAT(PartFiles(), ElementsAre());           // no part outlives the update
    EXPECT_TRUE(Dialog->Transcript().ends_with("Downloading data.pak...\r\nDone.\r\n"));
}

// A part that holds the whole file but was never put in place (the program ended while the file waited
// for its turn behind others): the next start asks for its last byte only, under the kept validator.
TEST_F(TResumedDownload, ACompletePartLeftUnplacedCostsOneByte) {
    Sign();
    KeepEightBytes();
    {
        std::ofstream part(KeptFile(false), std::ios::binary | std::ios::app);
        part << Body.substr(8);
    }
    const auto errors = Run({TScriptedHttpServer::Response(
        "HTTP/1.1 206 Partial Content", "Content-Range: bytes 19-19/20\r\nETag: \"v1\"\r\n",
        Body.substr(19))});
    EXPECT_THAT(errors, ElementsAre());
    EXPECT_THAT(LastRequest(), HasSubstr("Range: bytes=19-\r\nIf-Range: \"v1\"\r\n\r\n"));
    EXPECT_EQ(Package.Read("data.pak"), Body);
    EXPECT_THAT(PartFiles(), ElementsAre());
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
        EXPECT_THAT(PartFiles(), ElementsAre()) << c.Name;
    }
}

TEST_F(TResumedDownload, APartWhoseEntryChangedIsDroppedByTheScan) {
    Sign();
    Run({"HTTP/1.1 200 OK\r\nContent-Length: 20\r\nETag: \"v1\"\r\n\r\n" + Body.substr(0, 8)});
    EXPECT_THAT(PartFiles(), ElementsAre(".tavikpart", ".tavikpart-info"));
    Dialog.reset();
    Server.Add(Ok(SignText("[General]\r\nManifestURL=" + Server.Url("/tavik/beta/tavikversions.ini") +
                               "\r\nSerial=" + std::to_string(++Serial) +
                               "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\ndata.pak=\r\n",
                           Key)));
    OpenDialog();
    Press("btnScan");
    EXPECT_THAT(PartFiles(), ElementsAre());
}

// Another program at the kept part or its validator, before or during the next transfer: the file
// installed is what was checked, or nothing; what a link names is never written.
TEST_F(TResumedDownload, ChangesAndLinksAtTheKeptFilesNeverGetIn) {
    Sign();
    const std::string victim = Config.File("victim.txt");
    const auto linkTo = [&](const std::filesystem::path& at) {
        std::filesystem::remove(at);
        std::error_code error;
        std::filesystem::create_symlink(victim, at, error);
        return !error;
    };
    // Changes the part from the server's side, once the answer's head and 2 bytes are out.
    const auto during = [&](const std::function<void(std::FILE*)>& change) {
        const std::filesystem::path part = KeptFile(false);
        auto pieces = std::make_shared<std::vector<std::string>>(std::vector<std::string>{
            "HTTP/1.1 206 Partial Content\r\nContent-Length: 12\r\nContent-Range: bytes 8-19/20\r\n"
            "ETag: \"v1\"\r\n\r\n" +
                Body.substr(8, 2),
            Body.substr(10)});
        Server.AddStream(
            [=](std::string& piece) {
                if (pieces->empty())
                    return false;
                if (pieces->size() == 1) {
                    // The change time moves in the clock's ticks: let one pass.
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    if (std::FILE* file = std::fopen(part.string().c_str(), "r+b")) { // Windows: held
                        change(file);
                        std::fclose(file);
                    }
                }
                piece = pieces->front();
                pieces->erase(pieces->begin());
                return true;
            },
            std::chrono::milliseconds(50));
    };
    const struct {
        const char* Name;
        std::function<bool()> Prepare; // false: not possible on this system
        bool Tampered;                 // the run with the rest must fail, or leave the right file
    } cases[] = {
        {"the part changed during the transfer",
         [&] {
             during([](std::FILE* file) { std::fputs("X", file); });
             return true;
         },
         true},
        {"the part grown by 4 bytes during the transfer",
         [&] {
             during([](std::FILE* file) {
                 std::fseek(file, 0, SEEK_END);
                 std::fputs("more", file);
             });
             return true;
         },
         true},
        {"the part replaced by a link", [&] { return linkTo(KeptFile(false)); }, false},
        {"the validator replaced by a link", [&] { return linkTo(KeptFile(true)); }, false},
    };
    for (const auto& c : cases) {
        Config.Write("victim.txt", Body.substr(0, 8)); // what a kept part could hold
        KeepEightBytes();
        Dialog.reset();
        Messages.clear();
        Server.Add(Ok(Manifest()));
        if (!c.Prepare()) {
            std::cout << "skipped here: " << c.Name << "\n";
            OpenDialog();
            Press("btnScan"); // takes the manifest's answer
            continue;
        }
        if (!c.Tampered) // a plain answer, whatever was asked
            Server.Add(Ok(Body), true);
        OpenDialog();
        Press("btnScan");
        Press("btnUpdate");
        const bool installed = std::filesystem::exists(Package.File("data.pak"));
        if (installed) {
            EXPECT_EQ(Package.Read("data.pak"), Body) << c.Name;
        }
        EXPECT_EQ(Config.Read("victim.txt"), Body.substr(0, 8)) << c.Name;
        if (c.Tampered && !installed) {
            EXPECT_THAT(ErrorTexts(), ElementsAre(HasSubstr("changed by another program"))) << c.Name;
            // Nothing of the changed part stays: the next try starts from byte 0.
            EXPECT_THAT(Run({Ok(Body)}), ElementsAre()) << c.Name;
            EXPECT_EQ(LastRequest().find("Range:"), std::string::npos) << c.Name;
            EXPECT_EQ(Package.Read("data.pak"), Body) << c.Name;
        } else {
            EXPECT_THAT(ErrorTexts(), ElementsAre()) << c.Name;
        }
        EXPECT_THAT(PartFiles(), ElementsAre()) << c.Name;
    }
}

// Answers and validators that must not be taken: each try fails or goes without them, and keeps nothing.
TEST_F(TResumedDownload, UnaskedRangesLongRangesAndBadValidatorsKeepNothing) {
    Sign();
    const std::string rest =
        "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes 8-19/20\r\n";
    const struct {
        const char* Name;
        bool Kept;                   // a first, cut run keeps 8 bytes
        std::string ValidatorOnDisk; // replaces the kept validator when not empty
        std::string Answer;          // to the next download request
        const char* Error;           // nullptr: none
    } cases[] = {
        {"a validator with a CR", true, "\"v1\"\rX-Injected: 1", Ok(Body), nullptr},
        {"a validator with a DEL", true, "\"v1\"\x7F", Ok(Body), nullptr},
        {"a 206 to a request without Range", false, "",
         TScriptedHttpServer::Response("HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-19/20\r\n",
                                       Body),
         "a range that was not asked for"},
        {"a 206 longer than its range", true, "",
         rest + "Content-Length: 16\r\n\r\n" + Body.substr(8) + "more", ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Package.File("data.pak"));
        if (c.Kept)
            KeepEightBytes();
        if (!c.ValidatorOnDisk.empty()) {
            std::ofstream info(KeptFile(true), std::ios::binary | std::ios::trunc);
            info << c.ValidatorOnDisk << "\n";
        }
        const std::vector<std::string> errors = Run({c.Answer});
        if (!c.ValidatorOnDisk.empty()) { // not sent: the plain request instead
            EXPECT_EQ(LastRequest().find("Range"), std::string::npos) << c.Name;
        }
        if (c.Error == nullptr) {
            EXPECT_THAT(errors, ElementsAre()) << c.Name;
            EXPECT_EQ(Package.Read("data.pak"), Body) << c.Name;
        } else {
            EXPECT_THAT(errors, ElementsAre(HasSubstr(c.Error))) << c.Name;
            EXPECT_FALSE(std::filesystem::exists(Package.File("data.pak"))) << c.Name;
        }
        EXPECT_TRUE(KeptFile(false).empty()) << c.Name;
        EXPECT_TRUE(KeptFile(true).empty()) << c.Name;
    }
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
