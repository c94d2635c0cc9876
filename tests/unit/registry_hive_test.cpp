// The hive file of the registry stand-in reads what the registry editor writes, and is rewritten in one
// form: "Windows Registry Editor Version 5.00", UTF-8 without a byte-order mark, LF line ends.
#include "common/ConfigHome.h"
#include "ini/RegistryIniFile.h"
#include "platform/Errors.h"
#include "platform/posix/RegistryHive.h"
#include "platform/posix/RegistryText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace tavik {
namespace {

using ::testing::HasSubstr;

const std::string V5 = "Windows Registry Editor Version 5.00\n\n";

// Works on text alone; "hive.reg" is not opened and serves as the name in error messages.
std::string Formatted(const std::string& text) {
    return reg::THive::Parse(text, "hive.reg").Format();
}

// The UTF-16LE bytes of a text, as the registry editor's export holds them.
std::string Utf16Le(const std::u16string& text) {
    std::string bytes;
    // The low byte goes first. A character beyond U+FFFF comes as two units, each written the same
    // way.
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

struct TReadCase {
    const char* What;
    std::string Text;
    // Serves twice: as the result expected from Text, and as input that must come back unchanged.
    std::string Hive; // as this store writes it back
};

TEST(RegistryHive, ReadsWhatTheRegistryEditorWrites) {
    // Names match without regard to case, and a deletion takes effect where it stands: what
    // follows can make the name again, at the end of the order. Values below a deleted key's
    // header are read over. hex(4):78,56,34,12 has its low byte first and becomes dword:12345678,
    // while hex(4):01,02 is too short for a dword and stays hex. Deleting A\B leaves A\BB alone,
    // since whole path parts are compared. From REGEDIT4, hex(2):25,41,25,00 widens to two bytes a
    // character; plain hex keeps its bytes.
    const std::vector<TReadCase> cases = {
        {"REGEDIT4 header", "REGEDIT4\r\n\r\n[K]\r\n\"s\"=\"x\"\r\n\r\n", V5 + "[K]\n\"s\"=\"x\"\n\n"},
        {"CR LF", "Windows Registry Editor Version 5.00\r\n\r\n[K]\r\n\"s\"=\"x\"\r\n",
         V5 + "[K]\n\"s\"=\"x\"\n\n"},
        {"UTF-16LE export",
         Utf16Le(u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n[K]\r\n\"Gr\u00fc\u00dfe\"=\"\u20ac "
                 u"\U0001F600\"\r\n"
                 u"\"n\"=dword:00000001\r\n\r\n"),
         V5 + "[K]\n\"Gr\xC3\xBC\xC3\x9F"
              "e\"=\"\xE2\x82\xAC \xF0\x9F\x98\x80\"\n\"n\"=dword:00000001\n\n"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBFREGEDIT4\n[K]\n", V5 + "[K]\n\n"},
        {"comments and blank lines", V5 + "; exported\n[K]\n  ; indented\n\n \t \n\"s\"=\"x\"\n\t\n",
         V5 + "[K]\n\"s\"=\"x\"\n\n"},
        {"blanks around =", V5 + "[K]\n\"s\" = \"x\"\n@\t=  \"d\"  \n  \"n\" =dword:2a \n",
         V5 + "[K]\n\"s\"=\"x\"\n@=\"d\"\n\"n\"=dword:0000002a\n\n"},
        {"dword with one to eight digits", V5 + "[K]\n\"a\"=dword:0\n\"b\"=dword:2A\n\"c\"=dword:FFFFffff\n",
         V5 + "[K]\n\"a\"=dword:00000000\n\"b\"=dword:0000002a\n\"c\"=dword:ffffffff\n\n"},
        {"hex(4) is a dword",
         V5 + "[K]\n\"a\"=hex(4):2a,00,00,00\n\"b\"=hex(4):78,56,\\\n  34,12\n\"c\"=hex(4):01,02\n",
         V5 + "[K]\n\"a\"=dword:0000002a\n\"b\"=dword:12345678\n\"c\"=hex(4):01,02\n\n"},
        {"value deletion", V5 + "[K]\n\"a\"=\"1\"\n\"b\"=\"2\"\n\"A\"=-\n@=\"d\"\n@ = -\n\"missing\"=-\n",
         V5 + "[K]\n\"b\"=\"2\"\n\n"},
        {"key deletion", V5 + "[K]\n[K\\Sub]\n\"a\"=\"1\"\n[L]\n[-k]\n\"gone\"=hex:01,\\\n  02\n[L\\M]\n",
         V5 + "[L]\n\n[L\\M]\n\n"},
        {"keys found by folded path after a deletion",
         V5 + "[K]\n[L]\n[-K]\n[k\\X]\n\"a\"=\"1\"\n[l]\n\"b\"=\"2\"\n",
         V5 + "[L]\n\"b\"=\"2\"\n\n[k]\n\n[k\\X]\n\"a\"=\"1\"\n\n"},
        {"a value set again after its deletion goes last, a replaced one keeps its place and name",
         V5 + "[K]\n\"a\"=\"1\"\n\"b\"=\"2\"\n\"A\"=-\n\"a\"=\"3\"\n\"B\"=dword:4\n",
         V5 + "[K]\n\"b\"=dword:00000004\n\"a\"=\"3\"\n\n"},
        {"a key met again takes more values", V5 + "[K]\n\"a\"=\"1\"\n[L]\n[k]\n\"b\"=\"2\"\n\"A\"=\"3\"\n",
         V5 + "[K]\n\"a\"=\"3\"\n\"b\"=\"2\"\n\n[L]\n\n"},
        {"a deleted key made again starts empty and goes last",
         V5 + "[K]\n\"a\"=\"1\"\n[K\\S\\T]\n[L]\n[-K]\n[-K]\n[-nothing]\n[K]\n\"b\"=\"2\"\n[L\\K]\n",
         V5 + "[L]\n\n[K]\n\"b\"=\"2\"\n\n[L\\K]\n\n"},
        {"a tree deleted from its middle", V5 + "[A\\B\\C]\n[A\\BB]\n[a\\b\\D]\n[-A\\B]\n",
         V5 + "[A]\n\n[A\\BB]\n\n"},
        {"empty file", "", V5},
        {"empty UTF-16LE file", "\xFF\xFE", V5},
        // Text types of the old form hold ANSI bytes; the form written holds UTF-16LE.
        {"REGEDIT4 text types",
         "REGEDIT4\n[K]\n\"e\"=hex(2):25,41,25,00\n\"m\"=hex(7):61,00,00\n\"b\"=hex:61,00\n",
         V5 + "[K]\n\"e\"=hex(2):25,00,41,00,25,00,00,00\n\"m\"=hex(7):61,00,00,00,00,00\n\"b\"=hex:61,"
              "00\n\n"},
        {"5.00 text types as read", V5 + "[K]\n\"e\"=hex(2):25,00,00,00\n",
         V5 + "[K]\n\"e\"=hex(2):25,00,00,00\n\n"},
    };
    for (const TReadCase& c : cases) {
        EXPECT_EQ(Formatted(c.Text), c.Hive) << c.What;
        // Without this, a store that reads its own file and writes it again could alter it each
        // time.
        EXPECT_EQ(Formatted(c.Hive), c.Hive) << c.What << ": the written form reads back the same";
    }
}

std::string Repeated(const std::string& text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

struct TRefusedCase {
    std::string Text;
    // Counted from 1.
    int Line;
};

TEST(RegistryHive, RefusesWhatIsNoHiveNamingTheLine) {
    // A value that runs on past its line and then ends with the file is reported at the line where
    // it begins. A blank line before the header is refused, although blank lines are allowed after
    // it. The two deep paths have one level more than MaxKeyDepth, and the limit holds for
    // deletions as well.
    const std::vector<TRefusedCase> cases = {
        {"REGEDIT5\n[K]\n", 1},
        {"\n" + V5, 1},
        {V5 + "\"orphan\"=\"1\"\n", 3},
        {V5 + "[K]\n\"a\"=dword:123456789\n", 4},
        {V5 + "[K]\n\"a\"=dword:\n", 4},
        {V5 + "[K]\n\"a\"=dword:2g\n", 4},
        {V5 + "[K]\n\"a\"=\"open\n", 4},
        {V5 + "[K]\n\"a\" \"1\"\n", 4},
        {V5 + "[-]\n", 3},
        {V5 + "[K\n", 3},
        {V5 + "[K]\n\"a\"=hex:01,\\\n", 4},
        {"\xFF\xFE" + Utf16Le(u"REGEDIT4") + "x", 1}, // an odd number of bytes
        // Deeper than the registry's 512 levels.
        {V5 + "[K" + Repeated("\\K", reg::MaxKeyDepth) + "]\n", 3},
        {V5 + "[-K" + Repeated("\\K", reg::MaxKeyDepth) + "]\n", 3},
    };
    for (const TRefusedCase& c : cases) {
        try {
            reg::THive::Parse(c.Text, "hive.reg");
            // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test.
            ADD_FAILURE() << c.Text;
        } catch (const ERegistryException& error) {
            // The message is compared whole, so the file name and the promise that the file was
            // left unchanged are checked along with the line.
            EXPECT_STREQ(error.what(), ("Registry file \"hive.reg\" cannot be read (line " +
                                        std::to_string(c.Line) + "); it was left unchanged")
                                           .c_str())
                << c.Text;
        }
    }
}

TEST(RegistryHive, KeyOfTheRegistrysDepthIsReadWithItsParents) {
    // One "K" and MaxKeyDepth - 1 more give exactly the deepest path allowed.
    const std::string path = "K" + Repeated("\\K", reg::MaxKeyDepth - 1);
    reg::THive hive = reg::THive::Parse(V5 + "[" + path + "]\n", "hive.reg");
    EXPECT_NE(hive.FindKey(path), nullptr);
    EXPECT_NE(hive.FindKey("k\\k"), nullptr);
    const std::string text = hive.Format();
    // Each key has one header line with one "[", and the version line has none, so counting
    // brackets counts keys.
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 512); // the key and each of its parents
}

TEST(RegistryHive, SubkeysAreListedOnceInFileOrderAfterDeletions) {
    // Key "a" comes first, is deleted together with x and y, and is made again after "c", hence
    // the order b, c, a. The doubled backslash in the last path makes a key with an empty name
    // that holds "d".
    reg::THive hive = reg::THive::Parse(
        V5 + "[R\\a\\x]\n[R\\b]\n[r\\A\\y]\n[R\\c]\n[-R\\a]\n[R\\a]\n[R\\\\d]\n", "hive.reg");
    EXPECT_EQ(hive.SubkeyNames("r"), (std::vector<std::string>{"b", "c", "a", ""}));
    EXPECT_EQ(hive.SubkeyNames("R\\a"), std::vector<std::string>{});
    EXPECT_EQ(hive.SubkeyNames("missing"), std::vector<std::string>{});
    EXPECT_TRUE(hive.DeleteTree("R\\B"));
    // The result tells whether there was anything to delete.
    EXPECT_FALSE(hive.DeleteTree("R\\B"));
    // Creating R\b\z makes the missing "b" on the way, and "b" moves from the front of the list to
    // its end.
    EXPECT_TRUE(hive.CreateKey("R\\b\\z"));
    EXPECT_EQ(hive.SubkeyNames("R"), (std::vector<std::string>{"c", "a", "", "b"}));
    EXPECT_EQ(hive.SubkeyNames("R\\b"), std::vector<std::string>{"z"});
}

TEST(RegistryHive, Utf16TextConvertsBothWays) {
    // A lone surrogate keeps its code unit, so a value read and written back is unchanged.
    EXPECT_EQ(reg::Utf16LeToUtf8(Utf16Le(u"a\u00e9\u20ac")), "a\xC3\xA9\xE2\x82\xAC");
    // Strict UTF-8 has no form for half a surrogate pair; here D800 becomes the three bytes ED A0
    // 80, which turn back into the same unit.
    const std::string lone = Utf16Le(std::u16string{u'x', char16_t(0xD800), u'y'});
    EXPECT_EQ(reg::Utf16LeToUtf8(lone), "x\xED\xA0\x80y");
    EXPECT_EQ(reg::Utf8ToUtf16Le(*reg::Utf16LeToUtf8(lone)), lone);
    EXPECT_EQ(reg::Utf8ToUtf16Le("\xF0\x9F\x98\x80"), Utf16Le(u"\U0001F600"));
    // Bytes that start no sequence, overlong and cut sequences each become U+FFFD.
    EXPECT_EQ(reg::Utf8ToUtf16Le("a\xFF\xC0\x80\xE2\x82"), Utf16Le(u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"));
    // One byte is only half a unit, so there is no text to return.
    EXPECT_EQ(reg::Utf16LeToUtf8("a"), std::nullopt);
}

TEST(RegistryHive, StoreReadsAnExportAndRewritesItInItsOwnForm) {
    test::TConfigHome home;
    std::filesystem::create_directories(std::filesystem::path(home.HivePath()).parent_path());
    home.Write(test::TConfigHome::HiveName, Utf16Le(u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n"
                                                    u"; settings of the update dialog\r\n"
                                                    u"[HKEY_CURRENT_USER\\Software\\V\\TfrmUpdater]\r\n"
                                                    u"\"Left\" = dword:64\r\n"
                                                    u"\"Top\"=hex(4):50,00,00,00\r\n"
                                                    u"\"Caption\"=\"Gr\u00fc\u00dfe\"\r\n"
                                                    u"\"Stale\"=\"1\"\r\n"
                                                    u"\"Stale\"=-\r\n\r\n"));
    // The path is relative to HKEY_CURRENT_USER, and a section is a subkey below it: "TfrmUpdater"
    // is the last part of the key in the export.
    TRegistryIniFile ini("Software\\V");
    // The digits after dword: are hexadecimal even without leading zeros, so 64 reads as 100; the
    // hex(4) value 50,00,00,00 reads as 80.
    EXPECT_EQ(ini.ReadInteger("TfrmUpdater", "Left", 0), 100);
    EXPECT_EQ(ini.ReadInteger("TfrmUpdater", "Top", 0), 80);
    // The literal is split before the "e" because that letter is a hexadecimal digit and would be
    // taken into the \x9F escape.
    EXPECT_EQ(ini.ReadString("TfrmUpdater", "Caption", ""), "Gr\xC3\xBC\xC3\x9F"
                                                            "e");
    EXPECT_FALSE(ini.ValueExists("TfrmUpdater", "Stale"));
    ini.WriteInteger("TfrmUpdater", "Width", 315);
    // Read while ini still exists, so the write must reach the file at once and not wait for the
    // destructor. The new value goes last, 315 being 13b in hexadecimal; the comment and the
    // deleted value are gone, and each parent key has a header of its own.
    EXPECT_EQ(
        home.Read(test::TConfigHome::HiveName),
        V5 + "[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\V]\n\n"
             "[HKEY_CURRENT_USER\\Software\\V\\TfrmUpdater]\n\"Left\"=dword:00000064\n"
             "\"Top\"=dword:00000050\n\"Caption\"=\"Gr\xC3\xBC\xC3\x9F"
             "e\"\n\"Width\"=dword:0000013b\n\n");
}

} // namespace
} // namespace tavik
