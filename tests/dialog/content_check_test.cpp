// The signed mode's content check: present files are judged by the size and SHA-256 the signed manifest
// gives, the hash record spares reading unchanged files, and "VerifyFiles" reads every file again.
#include "common/RegistryPeek.h"
#include "dialog/DialogFixture.h"

#include "ini/MemIniFile.h"
#include "ini/RegistryIniFile.h"
#include "platform/FileStamp.h"
#include "signing/BuiltInKeys.h"
#include "signing/SignatureLine.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace tavik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct TFileOffer {
    std::string Key, Entry, Content; // Content: what the manifest says the installed file holds
    bool Hashed = true;
};

class TContentCheck : public TDialogTest {
protected:
    void SetUp() override {
        TDialogTest::SetUp();
        SetBuiltInManifestKeysForTesting({Key.Public});
    }
    void TearDown() override {
        TDialogTest::TearDown();
        SetBuiltInManifestKeysForTesting({});
    }

    // A signed manifest offering the files; a compressed entry gets a contents line, any other a hash.
    std::string Manifest(const std::vector<TFileOffer>& offers) {
        std::string entries, hashes, contents;
        for (const TFileOffer& offer : offers) {
            entries += offer.Key + "=" + offer.Entry + "\r\n";
            if (!offer.Hashed)
                continue;
            const std::string hex = ToHex(Sha256(offer.Content));
            if (offer.Entry.ends_with(".gz"))
                contents += offer.Key + "=" + std::to_string(offer.Content.size()) + ";" + hex + "\r\n";
            else
                hashes += offer.Key + "=" + hex + "\r\n";
        }
        return SignText(
            "[General]\r\nManifestURL=" + Server.Url("/tavik/beta/tavikversions.ini") +
                "\r\nSerial=" + std::to_string(++Serial) + "\r\nBaseURL=" + Server.Url("/files/") +
                "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\n" + entries +
                "[Hashes Group (default)]\r\n" + hashes + "[Contents Group (default)]\r\n" + contents,
            Key);
    }

    // One scan by a new dialog, as at a new start: FILES.LST is forgotten first.
    std::string Scan(const std::string& manifest) {
        Dialog.reset();
        std::filesystem::remove(Package.File("FILES.LST"));
        Server.Add(Ok(manifest));
        OpenDialog();
        Press("btnScan");
        EXPECT_THAT(ErrorTexts(), ElementsAre());
        return Dialog->Transcript().substr(0, Dialog->Transcript().find("\r\n"));
    }

    // Whole seconds, which every file-time call of every platform's library keeps exactly; later ones
    // for a file rewritten within the same second.
    void WholeSecondTime(const std::string& name, std::chrono::seconds later = {}) {
        const auto time = std::filesystem::last_write_time(Package.File(name));
        std::filesystem::last_write_time(Package.File(name),
                                         std::chrono::floor<std::chrono::seconds>(time) + later);
    }

    // Changes a file's bytes, keeping its size and its last-write time.
    void DamageInPlace(const std::string& name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the change time moves in clock ticks
        const auto time = std::filesystem::last_write_time(Package.File(name));
        std::string bytes = Package.Read(name);
        bytes[0] ^= 1;
        Package.Write(name, bytes);
        std::filesystem::last_write_time(Package.File(name), time);
    }

    // Gives the recorded digest of name the file's present stamp, as a record that went wrong would.
    void VouchInRecord(const std::string& name) {
        const auto entry = *std::filesystem::directory_iterator(Config.StatePath());
        std::string text;
        {
            std::ifstream file(entry.path(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(file), {});
        }
        const std::size_t end = text.find(" " + name + "\n"), start = text.rfind('\n', end) + 1;
        const TFileStamp stamp = *StampRegularFile(NativePath(Package.File(name)));
        text.replace(start + 65, end - start - 65,
                     std::to_string(stamp.Size) + " " + std::to_string(stamp.WriteTime) + " " +
                         std::to_string(stamp.ChangeTime) + " " + std::to_string(stamp.Volume) + " " +
                         std::to_string(stamp.Index));
        const std::size_t trailer = text.rfind("end ");
        text = text.substr(0, trailer) + "end " + ToHex(Sha256(text.substr(0, trailer))) + "\n";
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
    }

    TKeyPair Key = GenerateKeyPair();
    int Serial = 0;
};

TEST_F(TContentCheck, ContentDecidesWhereTheManifestGivesIt) {
    Package.Write("same.pak", "same");
    Package.Write("damaged.pak", "dAmaged");
    Package.Write("short.pak", "short");
    Package.Write("unhashed.pak", "anything");
    Package.Write("packed.dat", "unpacked content");
    Package.Write("newer.pak", "newer");
    const std::string manifest = Manifest({
        {"same.pak", "4;1.0.0.0;same.pak", "same"},                    // equal: current, no version needed
        {"damaged.pak", "7;1.0.0.0;damaged.pak", "damaged"},           // same size, other bytes: a repair
        {"short.pak", "6;1.0.0.0;short.pak", "short!"},                // another size
        {"unhashed.pak", "8;;unhashed.pak", "", false},                // no hash: the version rules (equal)
        {"packed.dat", "9;2.0.0.0;packed.dat.gz", "unpacked content"}, // the contents of a .gz copy
        {"newer.pak", "5;0.9.0.0;newer.pak", "older"},                 // a rollback is a repair too
    });
    EXPECT_EQ(Scan(manifest), "New updates (18 bytes)");
    // Files found current read, by the version rules, as the version offered.
    TMemIniFile installed(Package.File("FILES.LST"));
    EXPECT_EQ(installed.ReadString("Group (default)", "same.pak", "?"), "1.0.0.0");
    EXPECT_EQ(installed.ReadString("Group (default)", "packed.dat", "?"), "2.0.0.0");
    EXPECT_FALSE(installed.ValueExists("Group (default)", "damaged.pak"));
    // The record lives in the user's state directory; nothing new beside the package files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Config.StatePath()), {}), 1);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Package.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("FILES.LST", "MANIFEST.LST", "damaged.pak", "newer.pak", "packed.dat",
                                   "same.pak", "short.pak", "unhashed.pak"));
}

TEST_F(TContentCheck, TheRecordSparesReadingAndVerifyFilesReadsEverythingAgain) {
    Package.Write("a.pak", "content of a");
    Package.Write("b.pak", "content of b");
    WholeSecondTime("a.pak");
    WholeSecondTime("b.pak");
    const std::string manifest = Manifest(
        {{"a.pak", "12;1.0.0.0;a.pak", "content of a"}, {"b.pak", "12;1.0.0.0;b.pak", "content of b"}});
    EXPECT_EQ(Scan(manifest), "New updates (0 bytes)");
    // Damage that puts size and last-write time back still shows: the change time is in the stamp.
    DamageInPlace("a.pak");
    EXPECT_EQ(Scan(manifest), "New updates (12 bytes)");
    // A damaged record costs only time.
    for (const auto& entry : std::filesystem::directory_iterator(Config.StatePath()))
        std::filesystem::resize_file(entry.path(), 40);
    EXPECT_EQ(Scan(manifest), "New updates (12 bytes)");
    Package.Write("a.pak", "content of a");
    WholeSecondTime("a.pak", std::chrono::seconds(10));
    EXPECT_EQ(Scan(manifest), "New updates (0 bytes)");
    DamageInPlace("b.pak");
    VouchInRecord("b.pak");
    EXPECT_EQ(Scan(manifest), "New updates (0 bytes)"); // the record is believed
    {
        TRegistryIniFile store("Software\\Velquist\\AutoUpdate\\TavikPatch");
        store.WriteInteger("TfrmUpdater", "VerifyFiles", 1);
    }
    EXPECT_EQ(Scan(manifest), "New updates (12 bytes)");
    // The update fetches it without reading the other file a third time, and records what it fetched.
    Server.Add(Ok("content of b"));
    Press("btnUpdate");
    EXPECT_EQ(Package.Read("b.pak"), "content of b");
    Dialog.reset(); // the dialog's own save keeps the value
    TRegistryIniFile store("Software\\Velquist\\AutoUpdate\\TavikPatch");
    EXPECT_EQ(store.ReadInteger("TfrmUpdater", "VerifyFiles", 0), 1);
    // The downloaded file went into the record at once, so the next start need not read it.
    std::string record;
    for (const auto& entry : std::filesystem::directory_iterator(Config.StatePath())) {
        std::ifstream file(entry.path(), std::ios::binary);
        record.append(std::istreambuf_iterator<char>(file), {});
    }
    EXPECT_NE(record.find(" b.pak\n"), std::string::npos);
}

TEST_F(TContentCheck, PresetsOfAWrongTypeTakeTheirDefaultsAndTheScanSaysSo) {
    const std::string key = "Software\\Velquist\\AutoUpdate\\TavikPatch\\TfrmUpdater";
    PlaceValue(key, "VerifyFiles", TPeekType::QWord, "1");
    PlaceValue(key, "MaxConnections", TPeekType::QWord, "4");
    PlaceValue(key, "MaxKBytesPerSecond", TPeekType::Binary, std::string("\x10\0", 2));
    Package.Write("a.pak", "old");
    EXPECT_EQ(Scan(Manifest({{"a.pak", "5;1.0.0.0;a.pak", "fresh"}})), "New updates (5 bytes)");
    for (const char* note : {"VerifyFiles is not a REG_DWORD value: its default, 0, is used.\r\n",
                             "MaxConnections is not a REG_DWORD value: its default, 6, is used.\r\n",
                             "MaxKBytesPerSecond is not a REG_DWORD value: its default, 0, is used.\r\n"})
        EXPECT_THAT(Dialog->Transcript(), HasSubstr(note));
    Server.Add(Ok("fresh"));
    Press("btnUpdate");
    EXPECT_THAT(ErrorTexts(), ElementsAre());
    EXPECT_EQ(Package.Read("a.pak"), "fresh");
    // The keyless program never reads them as its own: no note, no failure.
    SetBuiltInManifestKeysForTesting({});
    Dialog.reset();
    Server.Add(Ok("[Groups]\r\n"));
    OpenDialog();
    Press("btnScan");
    EXPECT_THAT(ErrorTexts(), ElementsAre());
    EXPECT_THAT(Dialog->Transcript(), Not(HasSubstr("REG_DWORD")));
}

// Notes every position of the secondary bar.
class TBarDialog : public TfrmUpdater {
public:
    TBarDialog() : TfrmUpdater(nullptr, TDeferLoading{}) { FinishLoading(); }
    void SetSecondaryPosition(int32_t Value) override {
        Positions.push_back(Value);
        TfrmUpdater::SetSecondaryPosition(Value);
    }
    std::vector<int32_t> Positions;
};

TEST_F(TContentCheck, TheSecondaryBarMovesWhileAFileIsRead) {
    const std::string content(3 << 20, 'x');
    Package.Write("big.pak", content);
    Server.Add(Ok(Manifest({{"big.pak", std::to_string(content.size()) + ";1.0.0.0;big.pak", content}})));
    TBarDialog dialog;
    dialog.SetManifestURL(Server.Url("/tavik/beta/tavikversions.ini"));
    dialog.Show();
    dialog.PressScan();
    EXPECT_TRUE(dialog.Transcript().starts_with("New updates (0 bytes)"));
    // Reset for the groups, then the file read in blocks up to its end, then the groups again.
    const auto full = std::find(dialog.Positions.begin(), dialog.Positions.end(), 3 << 20);
    ASSERT_NE(full, dialog.Positions.end());
    EXPECT_GT(std::count_if(dialog.Positions.begin(), full, [](int32_t p) { return p > 0; }), 4);
    EXPECT_EQ(dialog.Positions.back(), 1);
}

} // namespace
} // namespace tavik::test
