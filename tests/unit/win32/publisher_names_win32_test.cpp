// TavikPublish.exe as a publisher starts it, with a release tree under a folder named in scripts outside
// the ANSI code page: the arguments reach it whole, the files are found, and the manifest names them in
// UTF-8 with their sizes and checksums, signed and verified, and the folder to upload holds them by name.
#include "common/TempDir.h"
#include "ini/MemIniFile.h"
#include "platform/win32/WideText.h"
#include "signing/Sha256.h"

#include <gmock/gmock.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Greek, Cyrillic and CJK letters and a blank, in UTF-8.
const std::string OtherScripts =
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xD0\x98\xD0\xB3\xD1\x80\xD1\x8B "
    "\xE6\xB8\xB8\xE6\x88\xB2";

struct TExeRun {
    DWORD Code = 0;
    std::string Out;
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Starts TavikPublish.exe with a wide command line, as a console would, with these standard handles;
// returns its exit code.
DWORD RunPublishWith(const std::vector<std::string>& args, HANDLE out, HANDLE err) {
    std::wstring commandLine = L"\"" + WidePath(TAVIK_PUBLISH_EXE) + L"\"";
    for (const std::string& arg : args)
        commandLine += L" \"" + WideText(arg) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    DWORD code = ~0u;
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, 120000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else
        ADD_FAILURE() << "CreateProcessW: " << GetLastError();
    return code;
}

// An inheritable handle of a new file.
HANDLE CreateOutput(const fs::path& file) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    return out;
}

// The same, its output going to a file.
TExeRun RunPublish(const std::vector<std::string>& args, const fs::path& outFile) {
    HANDLE out = CreateOutput(outFile);
    TExeRun run{RunPublishWith(args, out, GetStdHandle(STD_ERROR_HANDLE)), {}};
    CloseHandle(out);
    run.Out = ReadBytes(outFile);
    return run;
}

TEST(PublisherNames, AReleaseUnderAFolderOfOtherScriptsIsMadeSignedAndVerifiedWithUtf8Keys) {
    test::TTempDir dir;
    const std::string folder = dir.Path() + OtherScripts + "\\";
    const struct {
        const char* Path; // below the group's folder, "\" between parts
        const char* Bytes;
    } files[] = {
        {"Caf\xC3\xA9.txt", "coffee"},                                            // Café.txt
        {"\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.pak", "data\r\n\x01"}, // данные.pak
        {"\xE5\x9C\xB0\xE5\x9B\xBE\\\xE4\xB8\x96\xE7\x95\x8C.dat", ""},           // 地图\世界.dat
    };
    for (const auto& file : files) {
        const fs::path path = WidePath(folder + "tree\\main\\" + file.Path);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << file.Bytes;
    }
    const fs::path out = WidePath(folder + "out.txt");
    const std::string key = folder + "publisher.key", manifest = folder + "tavikversions.ini";

    ASSERT_EQ(RunPublish({"keygen", key}, out).Code, 0u);
    const TExeRun make =
        RunPublish({"make", "--base-url", "http://127.0.0.1/tavik/", "--default-version", "1.0",
                    "--manifest-url", "http://127.0.0.1/tavikversions.ini", "-o", manifest, folder + "tree"},
                   out);
    ASSERT_EQ(make.Code, 0u) << make.Out;
    ASSERT_EQ(RunPublish({"sign", "--key", key, manifest}, out).Code, 0u);
    const TExeRun verify = RunPublish({"verify", "--key", key + ".pub", manifest}, out);
    EXPECT_EQ(verify.Code, 0u) << verify.Out;

    // The folder to upload holds each file under its own name, whatever the script (in the folder of its
    // content).
    const TExeRun upload = RunPublish({"make", "--base-url", "http://127.0.0.1/tavik/", "--default-version",
                                       "1.0", "--manifest-url", "http://127.0.0.1/tavikversions.ini", "--out",
                                       folder + "upload", folder + "tree"},
                                      out);
    ASSERT_EQ(upload.Code, 0u) << upload.Out;
    std::map<std::string, std::string> uploaded; // path below the upload folder, "/" between parts
    for (const auto& entry : fs::recursive_directory_iterator(WidePath(folder + "upload")))
        if (entry.is_regular_file())
            uploaded[Utf8(fs::relative(entry.path(), WidePath(folder + "upload")).generic_wstring())] =
                ReadBytes(entry.path());

    TMemIniFile ini("");
    ini.SetText(ReadBytes(WidePath(manifest)));
    for (const auto& file : files) {
        const std::string size = std::to_string(std::string(file.Bytes).size());
        const std::string hash = ToHex(Sha256(file.Bytes));
        EXPECT_EQ(ini.ReadString("Group main", file.Path, "").substr(0, size.size() + 5), size + ";1.0;")
            << file.Path;
        EXPECT_EQ(ini.ReadString("Hashes Group main", file.Path, ""), hash) << file.Path;
        EXPECT_THAT(verify.Out,
                    HasSubstr("  " + std::string(file.Path) + "  " + size + " bytes  sha256 " + hash))
            << file.Path;
        std::string urlPath = file.Path;
        std::replace(urlPath.begin(), urlPath.end(), '\\', '/');
        // In the folder of its content's SHA-256, under its own name.
        const std::size_t name = urlPath.rfind('/') + 1;
        urlPath.insert(name, hash + "/");
        const auto found = std::find_if(uploaded.begin(), uploaded.end(), [&](const auto& entry) {
            return entry.first.size() > urlPath.size() && entry.first.ends_with("/" + urlPath);
        });
        ASSERT_NE(found, uploaded.end()) << urlPath;
        EXPECT_EQ(found->second, file.Bytes) << urlPath;
    }
}

// The manifest make prints names Café.txt and данные.pak: a console shows them as they are (through the
// wide console call), a file gets their UTF-8 bytes.
TEST(PublisherNames, AConsoleShowsNamesOfOtherScriptsAndAFileGetsTheirUtf8) {
    test::TTempDir dir;
    const std::string cafe = "Caf\xC3\xA9.txt", data = "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.pak";
    const std::vector<std::string> make = {
        "make", "--base-url", "http://127.0.0.1/tavik/", "--default-version",
        "1.0",  "--quiet",    dir.Path() + "tree"};
    fs::create_directories(WidePath(dir.Path() + "tree\\main"));
    for (const std::string& name : {cafe, data})
        std::ofstream(fs::path(WidePath(dir.Path() + "tree\\main\\" + name)), std::ios::binary) << "bytes";

    const TExeRun toFile = RunPublish(make, WidePath(dir.Path() + "out.txt"));
    ASSERT_EQ(toFile.Code, 0u) << toFile.Out;
    EXPECT_THAT(toFile.Out, HasSubstr("\r\n" + cafe + "=5;1.0;"));
    EXPECT_THAT(toFile.Out, HasSubstr("\r\n" + data + "=5;1.0;"));

    // A console of this test's own, which the program shares, and a screen buffer of it.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_EQ(RunPublishWith(make, screen, screen), 0u);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    std::wstring shown(static_cast<std::size_t>(info.dwSize.X) * info.dwSize.Y, L' ');
    DWORD read = 0;
    ASSERT_TRUE(
        ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()), {0, 0}, &read));
    shown.resize(std::min<std::size_t>(read, shown.find_last_not_of(L' ') + 1));
    CloseHandle(screen);
    FreeConsole();
    EXPECT_NE(shown.find(WideText(cafe) + L"=5;1.0;"), std::wstring::npos) << Utf8(shown);
    EXPECT_NE(shown.find(WideText(data) + L"=5;1.0;"), std::wstring::npos) << Utf8(shown);
}

// keygen says on standard error what it made, and nothing of the cryptography library's own notes.
TEST(PublisherNames, KeygenPrintsOnlyItsOwnLines) {
    test::TTempDir dir;
    const fs::path err = WidePath(dir.Path() + "err.txt");
    HANDLE errHandle = CreateOutput(err);
    HANDLE out = CreateOutput(WidePath(dir.Path() + "out.txt"));
    const DWORD code = RunPublishWith({"keygen", dir.Path() + "publisher.key"}, out, errHandle);
    CloseHandle(out);
    CloseHandle(errHandle);
    ASSERT_EQ(code, 0u);
    const std::string text = ReadBytes(err);
    EXPECT_EQ(text.rfind("Key id ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.find("diskperf"), std::string::npos) << text;
}

} // namespace
} // namespace tavik
