// Servers that lie, stall or never stop, for the manifest and for package files: each gives a clear
// error, and the installed files, FILES.LST and MANIFEST.LST stay as they were, with no partial file.
#include "dialog/DialogFixture.h"

#include "common/TreeSnapshot.h"
#include "net/Limits.h"

#include <gmock/gmock.h>

#include <fstream>

namespace tavik::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// One scripted answer and the error it must lead to. An empty Pieces list means silence, while a
// single empty piece with Close set means a connection dropped without a byte.
struct TLie {
    const char* Name;
    std::vector<std::string> Pieces; // sent apart; none for a server that never answers
    bool Close;                      // the server closes the connection after the pieces
    const char* Error;               // part of the error box's text
};

// Googletest finds this overload by argument lookup and prints the case's name in failure messages
// instead of the bytes of the struct.
void PrintTo(const TLie& lie, std::ostream* out) {
    *out << lie.Name;
}

const char* const ChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The body "[Groups]\r\n" is 10 bytes, the count quoted in the first two errors: 10 of a declared
// 100, and 10 of a chunk whose hexadecimal size 40 means 64. The overflowing chunk size has more
// digits than 64 bits can hold. In TwoLengths the first length fits the 5-byte body, so only the
// contradiction can cause the error. Cases that stall keep the connection open and end by the idle
// timeout.
const std::vector<TLie>& Lies() {
    static const std::vector<TLie> lies = {
        {"ShorterThanDeclared",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[Groups]\r\n"},
         true,
         "Connection closed after 10 of 100 bytes of the answer's body"},
        {"CutInsideAChunk",
         {ChunkedHead + std::string("40\r\n[Groups]\r\n")},
         true,
         "Connection closed inside the answer's chunked body after 10 bytes"},
        {"CutInsideTheHeader",
         {"HTTP/1.1 200 OK\r\nContent-Le"},
         true,
         "Connection closed inside the answer's header"},
        {"DroppedWithoutAnswer", {""}, true, "Connection closed before an answer arrived"},
        {"NotFoundPage",
         {TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "Content-Type: text/html\r\n",
                                        "<html><body>Not here</body></html>")},
         false,
         "HTTP/1.1 404 Not Found"},
        {"ChunkSizeOverflow",
         {ChunkedHead + std::string("fffffffffffffffffffff\r\nx")},
         true,
         "Invalid HTTP answer"},
        {"TwoLengths",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 50\r\n\r\n[a]\r\n"},
         true,
         "Invalid HTTP answer"},
        {"NeverAnswers", {}, false, "Read timed out: no data from 127.0.0.1:"},
        {"StallsInsideTheBody",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[Groups]"},
         false,
         "Read timed out: no data from 127.0.0.1:"},
    };
    return lies;
}

// The sizes match the served bodies: "client 1" has 8 bytes and "map 1" has 5, together 13. The
// extra line goes in front of both, so a new file is the first one downloaded.
std::string Manifest(const std::string& base, const std::string& version, const std::string& extra = "") {
    return "[General]\r\nBaseURL=" + base + "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\n" + extra +
           "client.txt=8;" + version + ";client.txt\r\ndata\\map.dat=5;" + version + ";map.dat\r\n";
}

// The peak resident size since the last reset, and the reset; in kB.
long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    // The label takes six characters; stol then skips the blanks before the number and stops at
    // the unit. Where the line is absent the result is -1.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    // On Linux, writing 5 to clear_refs resets the peak resident size to the current one. The
    // flush pushes the write to the kernel before the stream state is returned, so a refused write
    // gives false.
    clear << "5";
    return static_cast<bool>(clear.flush());
}

class TLyingServer : public TDialogTest {
protected:
    // Release 1 installed by a whole scan and update; the idle limit is short from then on.
    void InstallRelease() {
        // Answers are queued in the order they are asked for: the manifest for the scan, then one
        // body for each file of the update.
        Server.Add(Ok(Manifest(Base(), "1.0.0.1")));
        Server.Add(Ok("client 1"));
        Server.Add(Ok("map 1"));
        OpenDialog();
        Press("btnScan");
        Press("btnUpdate");
        ASSERT_THAT(ErrorTexts(), IsEmpty());
        ASSERT_EQ(Package.Read("client.txt"), "client 1");
        // Shortened only after the installation, so that a silent server costs a test about a
        // second.
        Dialog->Http().SetIdleTimeout(1s);
    }
    void Serve(const TLie& lie) {
        if (lie.Pieces.empty())
            Server.AddSilence();
        else
            Server.AddPieces(lie.Pieces, lie.Close);
    }
    // Asks for release 2 (with a new file first, when asked), then the update meets the lie.
    void UpdateAgainst(const TLie& lie, const std::string& extra) {
        InstallRelease();
        Server.Add(Ok(Manifest(Base(), "1.0.0.2", extra)));
        Press("btnScan");
        // The 13 bytes are the two installed files at their new version; the 3 more are the size
        // declared by the extra line, so a caller's extra file must be 3 bytes long.
        ASSERT_EQ(Dialog->UpdateSize(), 13 + (extra.empty() ? 0 : 3));
        // The snapshot is taken after the scan, which stores the new manifest, so that the later
        // comparison shows the effect of the failed update alone.
        Before = SnapshotTree(Package.Path());
        Transcript = Dialog->Transcript();
        // Queued behind the manifest, the lie meets the first file that the update downloads.
        Serve(lie);
        Press("btnUpdate");
    }
    void ExpectOnlyTheError(const TLie& lie) {
        // Asserting the count first guards the index on the next line. The snapshot comparison
        // also catches a leftover partial file, which would be an additional entry.
        ASSERT_THAT(ErrorTexts(), SizeIs(1));
        EXPECT_THAT(ErrorTexts()[0], HasSubstr(lie.Error));
        EXPECT_EQ(SnapshotTree(Package.Path()), Before) << "files, FILES.LST and MANIFEST.LST unchanged";
    }
    std::string Base() const { return Server.Url("/files/"); }

    std::map<std::string, std::string> Before;
    std::string Transcript;
};

class TLies : public TLyingServer, public ::testing::WithParamInterface<TLie> {};

TEST_P(TLies, ForTheManifestChangeNothing) {
    InstallRelease();
    Before = SnapshotTree(Package.Path());
    Transcript = Dialog->Transcript();
    Serve(GetParam());
    Press("btnScan");
    ExpectOnlyTheError(GetParam());
    // A failed scan shows its error in the box and adds nothing to the transcript.
    EXPECT_EQ(Dialog->Transcript(), Transcript);
    EXPECT_FALSE(Dialog->ManifestOpen());
}

TEST_P(TLies, ForAnInstalledFileKeepItsOldContent) {
    UpdateAgainst(GetParam(), "");
    ExpectOnlyTheError(GetParam());
    EXPECT_EQ(Package.Read("client.txt"), "client 1");
    // The transcript ends at the first file, so the update stopped there and did not go on to
    // map.dat.
    EXPECT_TRUE(Dialog->Transcript().ends_with("Downloading client.txt...\r\n"));
}

TEST_P(TLies, ForANewFileLeaveNoFileUnderItsName) {
    UpdateAgainst(GetParam(), "new.txt=3;1;new.txt\r\n");
    ExpectOnlyTheError(GetParam());
    EXPECT_FALSE(FileExists(Package.File("new.txt")));
    EXPECT_TRUE(Dialog->Transcript().ends_with("Downloading new.txt...\r\n"));
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Answers, TLies, ::testing::ValuesIn(Lies()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TLyingServer, AnErrorPageServedAsTheManifestReadsAsNoSections) {
    InstallRelease();
    Before = SnapshotTree(Package.Path());
    const std::string list = Package.Read("FILES.LST");
    Server.Add(Ok("<html><body><h1>503 Service Unavailable</h1>\r\n<p>Try later.</p></body></html>"));
    Press("btnScan");
    EXPECT_THAT(ErrorTexts(), IsEmpty());
    EXPECT_EQ(Dialog->UpdateSize(), 0);
    EXPECT_TRUE(Dialog->Transcript().starts_with("New updates (0 bytes)\r\n"));
    EXPECT_FALSE(Button("btnUpdate")->Enabled());
    EXPECT_EQ(Package.Read("FILES.LST"), list);
    auto after = SnapshotTree(Package.Path());
    // Both lists are taken out of both snapshots before comparing. Each erase returns 1 only if
    // the entry was there, so a sum of 2 also proves that the list existed before and after the
    // scan.
    for (const char* name : {"MANIFEST.LST", "FILES.LST"})
        EXPECT_EQ(after.erase(name) + Before.erase(name), 2u);
    EXPECT_EQ(after, Before) << "no package file touched";
}

TEST_F(TLyingServer, AnEndlessManifestStopsAtTheLimitWithoutHoldingIt) {
    InstallRelease();
    Before = SnapshotTree(Package.Path());
    uint64_t sent = 0;
    // The header declares no length, so the body would last until the connection closes, and the
    // callback never ends it. Only the client's own limit can stop the download.
    Server.AddStream([&sent](std::string& piece) {
        // The same buffer every time, so the server's own allocations do not count as the client's.
        if (sent == 0)
            piece = "HTTP/1.1 200 OK\r\n\r\n";
        else
            piece.assign(256 * 1024, ';');
        sent += piece.size();
        return true;
    });
    // The reset comes right before the scan, so the growth measured does not include an earlier
    // peak from the installation.
    ASSERT_TRUE(ResetPeakResident());
    const long before = PeakResidentKb();
    Press("btnScan");
    const long growth = PeakResidentKb() - before;
    // An empty error text is a substring of any message, so this call checks only the single box
    // and the unchanged files; the exact text follows.
    ExpectOnlyTheError({"", {}, false, ""});
    EXPECT_THAT(ErrorTexts(), ElementsAre("Answer body larger than the limit of " +
                                          std::to_string(ManifestSizeLimit()) + " bytes."));
    EXPECT_LT(growth * 1024, static_cast<long>(ManifestSizeLimit() / 4)) << "the body is not held in memory";
}

// A manifest answer that sends one byte of its body per gap.
void Trickle(TScriptedHttpServer& server, const std::string& body, std::chrono::milliseconds gap) {
    // The position is shared through a pointer, so the lambda can advance it without being mutable
    // and its copies keep one count. For the 5 bytes of "[X]\r\n", position 0 sends the header, 1
    // to 5 send one byte each, and 6 ends the answer.
    auto next = std::make_shared<std::size_t>(0);
    server.AddStream(
        [body, next](std::string& piece) {
            if (*next > body.size())
                return false;
            piece = *next == 0
                        ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                        : body.substr(*next - 1, 1);
            ++*next;
            return true;
        },
        gap);
}

TEST_F(TLyingServer, ATricklingServerIsWaitedForWhileItKeepsTheMinimumRate) {
    InstallRelease();
    // One byte every 300 ms makes about three in a window of 1 second, above this minimum of 2.
    // Each gap is also shorter than the idle timeout of 1 second, although the whole answer takes
    // longer than that.
    Dialog->Http().SetMinimumBytesPerWindow(2);
    Trickle(Server, "[X]\r\n", 300ms);
    Press("btnScan");
    EXPECT_THAT(ErrorTexts(), IsEmpty()) << "a few bytes in every window of 1 second";
    EXPECT_EQ(Package.Read("MANIFEST.LST"), "[X]\r\n");
    EXPECT_EQ(Dialog->UpdateSize(), 0);
}

TEST_F(TLyingServer, AServerSendingAByteNowAndThenFailsWithAClearError) {
    InstallRelease();
    Before = SnapshotTree(Package.Path());
    // The same trickle now meets the default minimum. The gaps are too short for the idle timeout,
    // so the rate check has to end the download.
    Trickle(Server, "[X]\r\n", 300ms);
    Press("btnScan");
    ASSERT_THAT(ErrorTexts(), SizeIs(1));
    EXPECT_THAT(ErrorTexts()[0], HasSubstr("Read too slow: fewer than " +
                                           std::to_string(DefaultMinimumBytesPerWindow()) + " bytes from"));
    EXPECT_EQ(SnapshotTree(Package.Path()), Before) << "files, FILES.LST and MANIFEST.LST unchanged";
}

TEST_F(TLyingServer, BytesBeyondTheDeclaredLengthAreNeitherKeptNorTakenForTheNextAnswer) {
    InstallRelease();
    Server.Add(Ok(Manifest(Base(), "1.0.0.2")));
    // A whole second answer is glued behind the 8 declared bytes. If the surplus were kept,
    // client.txt would be longer; if it were read as the next answer, map.dat would hold INJECTED.
    Server.Add(Ok("client 2") + Ok("INJECTED"));
    Server.Add(Ok("map 2"));
    Press("btnScan");
    Press("btnUpdate");
    EXPECT_THAT(ErrorTexts(), IsEmpty());
    EXPECT_EQ(Package.Read("client.txt"), "client 2");
    EXPECT_EQ(Package.Read("data/map.dat"), "map 2");
    // One connection carries everything up to client.txt, and the second is opened for map.dat.
    EXPECT_EQ(Server.Connections(), 2) << "the connection with bytes left over is not reused";
}

} // namespace
} // namespace tavik::test
