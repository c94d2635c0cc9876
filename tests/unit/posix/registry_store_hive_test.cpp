// The registry store over its hive file: the exact text it writes, and what only a text file can get wrong.
#include "common/ConfigHome.h"
#include "ini/RegistryIniFile.h"
#include "platform/Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace tavik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks the registry store against the text of its hive file in both directions: some tests write
// a hive by hand and read it through TRegistryIniFile, others write through the store and compare
// the text. The store is given only a key path, so it has to settle on the same hive file as the
// fixture's Home. A hand-made hive must be in place before a store is opened, because opening
// already creates keys in the file. Where a test opens a second store, it shows that the values
// came from the file and not from the first object.
const std::string Header = "Windows Registry Editor Version 5.00\n\n";

class RegistryHiveStoreTest : public ::testing::Test {
protected:
    void WriteHive(const std::string& text) {
        // The hive's folder may not exist yet; an existing one is no error, so this can be called
        // repeatedly in a test.
        std::filesystem::create_directories(std::filesystem::path(Home.HivePath()).parent_path());
        Home.Write(test::TConfigHome::HiveName, text);
    }
    std::string Hive() const { return Home.Read(test::TConfigHome::HiveName); }

    test::TConfigHome Home;
};

TEST_F(RegistryHiveStoreTest, UnstorableTextIsRefused) {
    TRegistryIniFile ini("Software\\V");
    // The explicit length 3 keeps the zero byte and the "b"; without it the string would end after
    // "a".
    for (const std::string& value : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        try {
            ini.WriteString("S", "k", value);
            ADD_FAILURE();
        } catch (const ERegistryException& error) {
            EXPECT_STREQ(error.what(), "Failed to set data for 'k'");
        }
    }
    EXPECT_THROW(ini.WriteString("Bad\\", "k", "v"), ERegistryException);
    EXPECT_THROW(ini.WriteInteger("S", "a\nb", 1), ERegistryException);
    // The refusal has to come before anything is stored: not even the section's key may have been
    // created.
    EXPECT_THAT(Hive(), Not(HasSubstr("[HKEY_CURRENT_USER\\Software\\V\\S]")));
}

TEST_F(RegistryHiveStoreTest, UnparsableHiveGivesDefaultsAndIsLeftUntouched) {
    // In turn: a wrong header, a value before any key, a dword of nine digits, an unclosed string,
    // an unclosed key line, and a hex value whose continuation never comes.
    for (const std::string& text : {std::string("REGEDIT5\n"), Header + "\"orphan\"=\"1\"\n",
                                    Header + "[HKEY_CURRENT_USER\\S]\n\"a\"=dword:123456789\n",
                                    Header + "[HKEY_CURRENT_USER\\S]\n\"a\"=\"open\n", Header + "[broken\n",
                                    Header + "[HKEY_CURRENT_USER\\S]\n\"a\"=hex:01,\\\n"}) {
        WriteHive(text);
        TRegistryIniFile ini("Software\\V");
        EXPECT_EQ(ini.ReadString("S", "a", "default"), "default") << text;
        ini.WriteString("S", "a", "v");
        // The write is dropped without an exception, so the user's damaged file stays as it was,
        // byte for byte.
        EXPECT_EQ(Hive(), text);
    }
}

TEST_F(RegistryHiveStoreTest, KeyPathWithLeadingBackslashStaysReadableAfterAWrite) {
    WriteHive(Header + "[\\Stray\\Key]\n\"a\"=\"1\"\n\n");
    TRegistryIniFile("Software\\V").WriteString("S", "k", "v");
    // Split at its backslashes, this path begins with an empty part; written out as a parent key,
    // that part would become "[]".
    EXPECT_THAT(Hive(), Not(HasSubstr("[]")));
    TRegistryIniFile again("Software\\V");
    EXPECT_EQ(again.ReadString("S", "k", ""), "v");
    EXPECT_THAT(Hive(), HasSubstr("[\\Stray\\Key]\n\"a\"=\"1\"\n"));
}

TEST_F(RegistryHiveStoreTest, LinesEndingInSeveralCarriageReturnsReadAsTheyAreWritten) {
    WriteHive(Header + "[HKEY_CURRENT_USER\\Software\\V\\S]\r\r\n\"Blob\"=hex:01,\\\r\r\n  02\r\r\n\n");
    TRegistryIniFile ini("Software\\V");
    ini.WriteString("S", "k", "v");
    const std::string written = Hive();
    // The extra carriage returns are gone, the continuation is kept, and the new value joins the
    // end of its section, not the place after the blank line.
    EXPECT_THAT(written, HasSubstr("\"Blob\"=hex:01,\\\n  02\n\"k\"=\"v\"\n"));
    ini.WriteString("S", "k", "v");
    // Storing the same value again changes nothing, so the text the store writes is also read back
    // by it without loss.
    EXPECT_EQ(Hive(), written);
}

TEST_F(RegistryHiveStoreTest, HiveThatCannotBeOpenedGivesDefaultsAndStoresNothing) {
    std::filesystem::create_directories(Home.HivePath()); // a directory where the file should be
    TRegistryIniFile ini("Software\\V");
    EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");
    ini.WriteString("S", "k", "v");
    // The value is not kept in memory either, even for the object that was asked to write it.
    EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");
    EXPECT_TRUE(std::filesystem::is_directory(Home.HivePath()));
    EXPECT_TRUE(std::filesystem::is_empty(Home.HivePath()));
}

TEST_F(RegistryHiveStoreTest, TwoProcessesWritingAtOnceKeepEachOthersValues) {
    // Opened once before the fork, so that both processes start from a hive that already exists.
    TRegistryIniFile("Software\\V");
    constexpr int Count = 40;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Each process has its own section, so a write that overwrote the other's work shows up as
    // missing names.
    const std::string who = child == 0 ? "child" : "parent";
    for (int i = 0; i < Count; ++i) {
        // A new store for each value makes the two processes open and write the file in turns,
        // many times over.
        TRegistryIniFile ini("Software\\V");
        ini.WriteInteger(who, "v" + std::to_string(i), i);
    }
    // The child must not run on into the checks or destroy the fixture, which would delete the
    // files the parent still uses.
    if (child == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    TRegistryIniFile ini("Software\\V");
    for (const char* section : {"child", "parent"}) {
        TStrings names;
        ini.ReadSection(section, names);
        EXPECT_EQ(names.size(), std::size_t{Count}) << section;
        EXPECT_EQ(ini.ReadInteger(section, "v39", -1), 39);
    }
}

TEST_F(RegistryHiveStoreTest, OpeningCreatesTheKeyAndItsParents) {
    TRegistryIniFile ini("\\Software\\Velquist\\AutoUpdate\\TavikPatch.exe");
    EXPECT_EQ(ini.FileName(), "Software\\Velquist\\AutoUpdate\\TavikPatch.exe");
    // Opening alone writes the key, with each parent as a block of its own, outermost first and
    // without the leading backslash.
    EXPECT_EQ(Hive(), Header + "[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Software]\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Velquist]\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Velquist\\AutoUpdate]\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Velquist\\AutoUpdate\\TavikPatch.exe]\n\n");
    TRegistryIniFile again("SOFTWARE\\velquist\\autoupdate\\tavikpatch.EXE"); // same key, any case
    EXPECT_THAT(Hive(), Not(HasSubstr("SOFTWARE")));
}

TEST_F(RegistryHiveStoreTest, ValueTypesFollowTheRegistry) {
    TRegistryIniFile ini("Software\\Velquist");
    ini.WriteInteger("S", "WindowState", 2);
    // Stored as 32-bit two's complement: 2^32 - 8 is fffffff8, and reading gives -8 back.
    ini.WriteInteger("S", "Left", -8);
    // Booleans are stored as the strings "1" and "0", unlike integers, which become dwords.
    ini.WriteBool("S", "AutoScan", true);
    ini.WriteBool("S", "AutoClose", false);
    ini.WriteString("S", "Path", "C:\\Games\\\"Tavik\"");
    EXPECT_THAT(Hive(), HasSubstr("[HKEY_CURRENT_USER\\Software\\Velquist\\S]\n"
                                  "\"WindowState\"=dword:00000002\n"
                                  "\"Left\"=dword:fffffff8\n"
                                  "\"AutoScan\"=\"1\"\n"
                                  "\"AutoClose\"=\"0\"\n"
                                  "\"Path\"=\"C:\\\\Games\\\\\\\"Tavik\\\"\"\n\n"));
    TRegistryIniFile again("Software\\Velquist");
    EXPECT_EQ(again.ReadInteger("S", "left", 0), -8); // value names ignore case
    EXPECT_EQ(again.ReadString("S", "Left", ""), "-8");
    EXPECT_TRUE(again.ReadBool("S", "AutoScan", false));
    EXPECT_FALSE(again.ReadBool("S", "AutoClose", true));
    EXPECT_EQ(again.ReadString("s", "Path", ""), "C:\\Games\\\"Tavik\"");
    TStrings values;
    again.ReadSectionValues("S", values);
    // The values come in the order they were written, not sorted.
    EXPECT_THAT(values, ElementsAre("WindowState=2", "Left=-8", "AutoScan=1", "AutoClose=0",
                                    "Path=C:\\Games\\\"Tavik\""));
}

TEST_F(RegistryHiveStoreTest, OtherTypesAreKeptAndCannotBeReadAsData) {
    const std::string binary = "\"Blob\"=hex:01,02,ff\n";
    const std::string expand = "\"Env\"=hex(2):25,00,48,00,4f,00,\\\n  4d,00,45,00,25,00,00,00\n";
    WriteHive(Header + "[HKEY_CURRENT_USER\\Software\\V\\S]\n" + binary + expand + "@=\"default\"\n\n");
    TRegistryIniFile ini("Software\\V");
    for (const char* name : {"Blob", "Env"}) {
        try {
            // The default is only for a missing value; one that exists with another type is an
            // error.
            ini.ReadInteger("S", name, 0);
            ADD_FAILURE() << name;
        } catch (const ERegistryException& error) {
            EXPECT_EQ(error.what(), "Invalid data type for '" + std::string(name) + "'");
        }
        EXPECT_THROW(ini.ReadString("S", name, ""), ERegistryException);
    }
    ini.WriteString("S", "New", "x");
    // Types the store cannot read still survive its rewrite exactly, including the line break
    // inside the hex data.
    EXPECT_THAT(Hive(), HasSubstr(binary + expand + "@=\"default\"\n\"New\"=\"x\"\n"));
    // An empty value name means the key's default value, written as "@".
    EXPECT_EQ(ini.ReadString("S", "", ""), "default");
}

} // namespace
} // namespace tavik
