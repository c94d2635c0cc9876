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

// Starts TavikPublish.exe with a wide command line, as a console would, its output going to a file.
TExeRun RunPublish(const std::vector<std::string>& args, const fs::path& outFile) {
    std::wstring commandLine = L"\"" + WidePath(TAVIK_PUBLISH_EXE) + L"\"";
    for (const std::string& arg : args)
        commandLine += L" \"" + WideText(arg) + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    TExeRun run{~0u, {}};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, 120000);
        GetExitCodeProcess(process.hProcess, &run.Code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else
        ADD_FAILURE() << "CreateProcessW: " << GetLastError();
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

    // The folder to upload holds each file under its own name, whatever the script.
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
        const auto found = std::find_if(uploaded.begin(), uploaded.end(), [&](const auto& entry) {
            return entry.first.size() > urlPath.size() && entry.first.ends_with("/" + urlPath);
        });
        ASSERT_NE(found, uploaded.end()) << urlPath;
        EXPECT_EQ(found->second, file.Bytes) << urlPath;
    }
}

} // namespace
} // namespace tavik
