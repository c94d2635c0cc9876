// verify --url: the live manifest fetched and verified with the players' HTTP client, then every download
// location asked for, against a scripted server on loopback.
#include "common/EndlessAnswer.h"
#include "common/PublisherRun.h"
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "signing/Sha256.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace tavik;
using tavik::test::AddEndlessAnswer;
using tavik::test::TScriptedHttpServer;
using tavik::test::TTempDir;

namespace {

using TRun = tavik::test::TPublisherRun;
using tavik::test::Publish;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Ok(const std::string& body) {
    return TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", body);
}

// Answers are queued with Server.Add in the order verify will ask for them: the manifest first,
// then the locations in manifest order. Publish returns only when the run is over, so every answer
// must be queued before it is called. The server's own address is part of the manifest, which is
// why the text is built at run time.
class Live : public testing::Test {
protected:
    // Two groups; b.dat is offered at an absolute URL, c.txt twice (once per group) at one URL.
    std::string Manifest() const {
        // Three locations come out of this: a.txt below BaseURL, b.dat at its own absolute URL,
        // and x\c.txt, listed in Extras alone and without a checksum. The key of that last one has
        // a backslash and its location a slash, so messages and requests spell it differently. The
        // empty entry of old.txt leads to no request.
        return "[General]\r\nBaseURL=" + Server.Url("/files/") +
               "\r\nSerial=4\r\n[Groups]\r\n(default)=1\r\nExtras=0\r\n" +
               "[Group (default)]\r\na.txt=5;1;a.txt\r\nold.txt=\r\nb.dat=3;1;" + Server.Url("/other/b.dat") +
               "\r\n[Hashes Group (default)]\r\na.txt=" + ToHex(Sha256Of("hello")) +
               "\r\nb.dat=" + ToHex(Sha256Of("abc")) + "\r\n[Group Extras]\r\nx\\c.txt=2;1;x/c.txt\r\n";
    }
    static TSha256Digest Sha256Of(const std::string& bytes) {
        TSha256 hash;
        hash.Update(bytes);
        return hash.Final();
    }
    // Takes what stands between "GET " and the next space. For "GET /m.ini HTTP/1.1" the space is
    // found at 10, so 6 characters from position 4 give "/m.ini". The offset fits a three-letter
    // method only: a HEAD request would come out as an empty path.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const std::string& request : Server.Requests())
            paths.push_back(request.substr(4, request.find(' ', 4) - 4));
        return paths;
    }

    TScriptedHttpServer Server;
    TTempDir dir;
};

TEST_F(Live, ACompleteReleasePassesWithAndWithoutDeep) {
    // Both rounds use one server, so its list of requests grows across them and is compared once
    // after the loop.
    for (const bool deep : {false, true}) {
        Server.Add(Ok(Manifest()));
        Server.Add(Ok("hello"));
        // No length declared: the body is counted.
        Server.Add("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc", true);
        Server.Add(Ok("xy"));
        std::vector<std::string> args = {"verify", "--url", Server.Url("/tavik/beta/tavikversions.ini")};
        if (deep)
            args.push_back("--deep");
        const TRun run = Publish(args);
        EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
        // The manifest is unsigned. Without --key that is accepted, and the missing checksum of
        // x\c.txt is no problem either.
        EXPECT_TRUE(Has(run.Out, "Accepted: no keys given")) << run.Out;
        EXPECT_FALSE(Has(run.Out, "PROBLEM")) << run.Out;
        EXPECT_TRUE(Has(run.Err, "verify: 3/3 locations checked")) << run.Err;
    }
    // Four requests a round, the same with and without --deep: the mode changes what is checked in
    // an answer, not which locations are asked for.
    EXPECT_EQ(Paths(),
              (std::vector<std::string>{"/tavik/beta/tavikversions.ini", "/files/a.txt", "/other/b.dat",
                                        "/files/x/c.txt", "/tavik/beta/tavikversions.ini", "/files/a.txt",
                                        "/other/b.dat", "/files/x/c.txt"}));
}

TEST_F(Live, EveryProblemNamesItsKeyAndUrl) {
    // In the first case the status and the size are enough to find both problems, and c.txt is in
    // order. The deep case needs the bytes: "hellO" has the right 5 bytes, so only its SHA-256
    // gives it away, while "abcd" runs into the limit set by the manifest's size and "x" falls one
    // byte short.
    const struct {
        bool deep;
        std::string a, b, c; // the answers for a.txt, b.dat, c.txt
        std::vector<std::string> problems;
    } cases[] = {
        {false,
         TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "", "gone"),
         Ok("abcd"),
         Ok("xy"),
         {"PROBLEM: a.txt (group \"(default)\") " + Server.Url("/files/a.txt") + ": HTTP/1.1 404 Not Found",
          "PROBLEM: b.dat (group \"(default)\") " + Server.Url("/other/b.dat") +
              ": 4 bytes on the server, 3 in the manifest"}},
        {true,
         Ok("hellO"),
         Ok("abcd"),
         Ok("x"),
         {"PROBLEM: a.txt (group \"(default)\") " + Server.Url("/files/a.txt") +
              ": the SHA-256 of the bytes on the server is not the manifest's",
          "PROBLEM: b.dat (group \"(default)\") " + Server.Url("/other/b.dat") + ": Answer body larger than",
          "PROBLEM: x\\c.txt (group \"Extras\") " + Server.Url("/files/x/c.txt") +
              ": 1 bytes on the server, 2 in the manifest"}},
    };
    for (const auto& c : cases) {
        Server.Add(Ok(Manifest()));
        Server.Add(c.a);
        Server.Add(c.b);
        Server.Add(c.c);
        std::vector<std::string> args = {"verify", "--url", Server.Url("/m.ini")};
        if (c.deep)
            args.push_back("--deep");
        const TRun run = Publish(args);
        EXPECT_EQ(run.Code, 1) << run.Out;
        for (const std::string& problem : c.problems)
            EXPECT_TRUE(Has(run.Out, problem)) << problem << "\n" << run.Out;
        // The total is checked too, so a problem reported beyond the listed ones makes the test
        // fail.
        EXPECT_TRUE(Has(run.Out, std::to_string(c.problems.size()) + " problem(s) every player would meet"))
            << run.Out;
    }
}

// Servers that send without end, or declare a length and send nothing: each location's check ends with
// its problem named, and so does verify.
TEST_F(Live, EndlessOrSilentBodiesEndTheirLocationsCheck) {
    // No --deep here, so these endings hold for the plain check. Each of the three locations gets
    // a different kind of answer that would keep a reader waiting for its end.
    Server.Add(Ok(Manifest()));
    // No length is declared, so the body has to be counted. Counting stops at the 5 bytes the
    // manifest gives a.txt, which bounds the work whatever the server sends.
    AddEndlessAnswer(Server, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true);
    // The declared length already contradicts the manifest's 3 bytes, so the problem can be named
    // without waiting for the body.
    Server.Add("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n"); // and not one byte
    // The status alone decides this one; the length and the body that come with it must not hold
    // up the check.
    AddEndlessAnswer(Server, "HTTP/1.1 404 Not Found\r\nContent-Length: 1000000000000\r\n\r\n", false);
    const TRun run = Publish({"verify", "--url", Server.Url("/m.ini")});
    EXPECT_EQ(run.Code, 1) << run.Out;
    for (const std::string& problem : {"PROBLEM: a.txt (group \"(default)\") " + Server.Url("/files/a.txt") +
                                           ": Answer body larger than the limit of 5 bytes",
                                       "PROBLEM: b.dat (group \"(default)\") " + Server.Url("/other/b.dat") +
                                           ": 1000000000000000 bytes on the server, 3 in the manifest",
                                       "PROBLEM: x\\c.txt (group \"Extras\") " +
                                           Server.Url("/files/x/c.txt") + ": HTTP/1.1 404 Not Found"})
        EXPECT_TRUE(Has(run.Out, problem)) << problem << "\n" << run.Out;
    EXPECT_TRUE(Has(run.Out, "3 problem(s) every player would meet")) << run.Out;
}

// Two groups offering one URL with other hashes: the server's bytes are asked for each, so the group
// whose players would fail is named, and the manifest itself is named for the clash.
TEST_F(Live, EveryEntryOfASharedUrlIsCheckedDeep) {
    // Both entries resolve to /files/a.txt with size 5, and "hello" and "HELLO" are equally long,
    // so only the checksums tell them apart. The server holds the bytes that suit the default
    // group.
    const std::string manifest =
        "[General]\r\nBaseURL=" + Server.Url("/files/") +
        "\r\n[Groups]\r\n(default)=1\r\nExtras=0\r\n[Group (default)]\r\na.txt=5;1;a.txt\r\n" +
        "[Hashes Group (default)]\r\na.txt=" + ToHex(Sha256Of("hello")) +
        "\r\n[Group Extras]\r\nb.txt=5;1;a.txt\r\n[Hashes Group Extras]\r\nb.txt=" +
        ToHex(Sha256Of("HELLO")) + "\r\n";
    Server.Add(Ok(manifest));
    // The same answer is queued twice because a deep check asks once for each entry, even at a
    // shared URL.
    Server.Add(Ok("hello"));
    Server.Add(Ok("hello"));
    const TRun run = Publish({"verify", "--deep", "--url", Server.Url("/m.ini")});
    EXPECT_EQ(run.Code, 1) << run.Out;
    EXPECT_TRUE(Has(run.Out, "PROBLEM: " + Server.Url("/files/a.txt") + " is offered as a.txt")) << run.Out;
    EXPECT_TRUE(Has(run.Out, "PROBLEM: b.txt (group \"Extras\") " + Server.Url("/files/a.txt") +
                                 ": the SHA-256 of the bytes on the server is not the manifest's"))
        << run.Out;
    // The line about the clash starts with the URL after "PROBLEM: ", so it does not match here. A
    // match would mean that the entry with the right checksum was blamed.
    EXPECT_FALSE(Has(run.Out, "PROBLEM: a.txt")) << run.Out;
    EXPECT_TRUE(Has(run.Err, "verify: 2/2 locations checked (deep)")) << run.Err;
}

TEST_F(Live, TheManifestItselfIsCheckedAsAClientWithTheKeysWould) {
    Server.Add(TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "", ""));
    const TRun missing = Publish({"verify", "--url", Server.Url("/m.ini")});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_TRUE(
        Has(missing.Out, "PROBLEM: the manifest " + Server.Url("/m.ini") + ": HTTP/1.1 404 Not Found"))
        << missing.Out;

    ASSERT_EQ(Publish({"keygen", dir.File("k")}).Code, 0);
    // Skips the 9 characters of "[General]" and puts the header back with ManifestURL behind it.
    // The rest starts with the CRLF that now ends the new line.
    dir.Write("m.ini", "[General]\r\nManifestURL=" + Server.Url("/m.ini") + Manifest().substr(9));
    ASSERT_EQ(Publish({"sign", "--key", dir.File("k"), dir.File("m.ini")}).Code, 0);
    const std::string key = dir.Read("k.pub").substr(0, 52);
    Server.Add(Ok(dir.Read("m.ini")));
    // The manifest carries serial 4, so a client that has already installed 5 must refuse it
    // although the signature is good.
    const TRun rollback = Publish({"verify", "--key", key, "--serial", "5", "--url", Server.Url("/m.ini")});
    EXPECT_EQ(rollback.Code, 1);
    EXPECT_TRUE(Has(rollback.Out, "Refused: The manifest is older than the one already installed"))
        << rollback.Out;
    // The manifest names the URL it is published at: served from another, a client with keys refuses it.
    Server.Add(Ok(dir.Read("m.ini")));
    const TRun elsewhere = Publish({"verify", "--key", key, "--url", Server.Url("/other.ini")});
    EXPECT_EQ(elsewhere.Code, 1);
    EXPECT_TRUE(Has(elsewhere.Out,
                    "Refused: The manifest is published for another address (" + Server.Url("/m.ini") + ")"))
        << elsewhere.Out;
    Server.Add(Ok(Manifest()));
    // The same unsigned text passes when no key is given; naming a key is what makes a signature
    // necessary.
    const TRun unsignedLive = Publish({"verify", "--key", key, "--url", Server.Url("/m.ini")});
    EXPECT_EQ(unsignedLive.Code, 1);
    EXPECT_TRUE(Has(unsignedLive.Out, "not signed by a trusted key")) << unsignedLive.Out;
    // Exit code 2 marks a command line that does not fit together, apart from the 1 of a refused
    // manifest. The file exists and is signed, so it is the combination that is turned down:
    // --deep without --url, and then --url together with a file.
    EXPECT_EQ(Publish({"verify", "--deep", dir.File("m.ini")}).Code, 2);
    EXPECT_EQ(Publish({"verify", "--url", Server.Url("/m.ini"), dir.File("m.ini")}).Code, 2);
}

} // namespace
