// The registry settings store, read back around it: the registry itself on Windows, the hive file
// elsewhere (the hive's own text is tested in posix/registry_store_hive_test.cpp).
#include "common/ConfigHome.h"
#include "common/RegistryPeek.h"
#include "ini/RegistryIniFile.h"
#include "platform/Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavik {
namespace {

using test::PeekSubkeys;
using test::PeekValues;
using test::PlaceValue;
using test::TPeekType;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Optional;
using ::testing::UnorderedElementsAre;

// The registry keeps no order of values (Wine lists them by name): values are compared as sets.
class RegistryIniTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each body starts with its own Home. The
    // tests depend on that: several of them write under the same key, Software\V, and compare its
    // whole content.
    test::TConfigHome Home;
};

TEST_F(RegistryIniTest, OpeningCreatesTheKeyAndItsParentsOnce) {
    // The leading backslash is dropped: FileName gives the path without it, and the peeks below,
    // which take no leading backslash either, find the key there.
    TRegistryIniFile ini("\\Software\\Velquist\\AutoUpdate\\TavikPatch.exe");
    EXPECT_EQ(ini.FileName(), "Software\\Velquist\\AutoUpdate\\TavikPatch.exe");
    // PeekValues tells two states apart: an empty list inside the optional means the key exists
    // without values, while nullopt means there is no such key. Opening alone must give the first.
    EXPECT_THAT(PeekValues("Software\\Velquist\\AutoUpdate\\TavikPatch.exe"), Optional(ElementsAre()));
    TRegistryIniFile again("SOFTWARE\\velquist\\autoupdate\\tavikpatch.EXE"); // same key, any case
    // The top level is checked with Contains, not as a whole list, because other keys may stand
    // there. The spelling of the first opening has to survive the second one.
    EXPECT_THAT(PeekSubkeys(""), Contains("Software"));
    EXPECT_THAT(PeekSubkeys(""), Not(Contains("SOFTWARE")));
    EXPECT_THAT(PeekSubkeys("Software\\Velquist\\AutoUpdate"), ElementsAre("TavikPatch.exe"));
}

TEST_F(RegistryIniTest, SectionIsCreatedOnlyByAWrite) {
    TRegistryIniFile ini("Software\\Velquist");
    // The section does not exist yet, so the caller's default 7 comes back. A read that opened the
    // section by creating it would pass this line and fail the two after it.
    EXPECT_EQ(ini.ReadInteger("TfrmUpdater", "Left", 7), 7);
    EXPECT_FALSE(ini.SectionExists("TfrmUpdater"));
    EXPECT_EQ(PeekValues("Software\\Velquist\\TfrmUpdater"), std::nullopt);
    ini.WriteInteger("TfrmUpdater", "Left", 100);
    TStrings sections;
    ini.ReadSections(sections);
    EXPECT_THAT(sections, ElementsAre("TfrmUpdater"));
    // Integers are stored as 32-bit dwords and peeked as eight hex digits: 100 is 0x64, hence
    // 00000064.
    EXPECT_THAT(PeekValues("Software\\Velquist\\TfrmUpdater"), Optional(ElementsAre("Left=dword:00000064")));
}

TEST_F(RegistryIniTest, ValueTypesFollowTheRegistry) {
    TRegistryIniFile ini("Software\\Velquist");
    ini.WriteInteger("S", "WindowState", 2);
    // A negative number goes into the unsigned dword as two's complement: 2^32 - 8 is fffffff8.
    // Reading must turn it back into -8, both as an integer and as text.
    ini.WriteInteger("S", "Left", -8);
    // Booleans are stored as the strings 1 and 0 and not as dwords, as the sz: entries in the peek
    // below show.
    ini.WriteBool("S", "AutoScan", true);
    ini.WriteBool("S", "AutoClose", false);
    ini.WriteString("S", "Path", "C:\\Games\\\"Tavik\"");
    EXPECT_THAT(
        PeekValues("Software\\Velquist\\S"),
        Optional(UnorderedElementsAre("WindowState=dword:00000002", "Left=dword:fffffff8", "AutoScan=sz:1",
                                      "AutoClose=sz:0", "Path=sz:C:\\Games\\\"Tavik\"")));
    // A second object over the same key does the reading, so the results cannot come from anything
    // the writing object remembers.
    TRegistryIniFile again("Software\\Velquist");
    EXPECT_EQ(again.ReadInteger("S", "left", 0), -8); // value names ignore case
    EXPECT_EQ(again.ReadString("S", "Left", ""), "-8");
    EXPECT_TRUE(again.ReadBool("S", "AutoScan", false));
    EXPECT_FALSE(again.ReadBool("S", "AutoClose", true));
    EXPECT_EQ(again.ReadString("s", "Path", ""), "C:\\Games\\\"Tavik\"");
    // The listing gives each value as name=text whatever its stored type, so the dword for Left
    // appears as -8 here, not as fffffff8.
    TStrings values;
    again.ReadSectionValues("S", values);
    EXPECT_THAT(values, UnorderedElementsAre("WindowState=2", "Left=-8", "AutoScan=1", "AutoClose=0",
                                             "Path=C:\\Games\\\"Tavik\""));
}

TEST_F(RegistryIniTest, StringValuesStayStringsAndReadAsIntegers) {
    PlaceValue("Software\\V\\S", "Left", TPeekType::String, "5");
    // Text is read as a number even with a leading blank and with $ for hexadecimal: $1F is 1 * 16
    // + 15 = 31. Text that is no number, such as abc, gives the caller's default.
    PlaceValue("Software\\V\\S", "Hex", TPeekType::String, " $1F");
    PlaceValue("Software\\V\\S", "Word", TPeekType::String, "abc");
    TRegistryIniFile ini("Software\\V");
    EXPECT_EQ(ini.ReadInteger("S", "Left", 0), 5);
    EXPECT_EQ(ini.ReadInteger("S", "Hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("S", "Word", 9), 9);
    // An existing value keeps both its type and its spelling: Left stays a string and is not
    // renamed to LEFT. Top is new, so it gets the integer type, 80 being 0x50.
    ini.WriteInteger("S", "LEFT", 100);
    ini.WriteInteger("S", "Top", 80);
    EXPECT_THAT(
        PeekValues("Software\\V\\S"),
        Optional(UnorderedElementsAre("Left=sz:100", "Hex=sz: $1F", "Word=sz:abc", "Top=dword:00000050")));
    EXPECT_EQ(ini.ReadInteger("S", "Left", 0), 100);
}

TEST_F(RegistryIniTest, OtherTypesAreKeptAndCannotBeReadAsData) {
    PlaceValue("Software\\V\\S", "Blob", TPeekType::Binary, std::string("\x01\x02\xff", 3));
    PlaceValue("Software\\V\\S", "Env", TPeekType::ExpandString, "%HOME%");
    // The empty name addresses the key's default value, which the peek lists as =sz:default. It is
    // read like any other string at the end of the test.
    PlaceValue("Software\\V\\S", "", TPeekType::String, "default");
    TRegistryIniFile ini("Software\\V");
    for (const char* name : {"Blob", "Env"}) {
        try {
            ini.ReadInteger("S", name, 0);
            // Reached only if the read returned. The try block stands in for EXPECT_THROW because
            // the message, which must name the value, is checked too.
            ADD_FAILURE() << name;
        } catch (const ERegistryException& error) {
            EXPECT_EQ(error.what(), "Invalid data type for '" + std::string(name) + "'");
        }
        EXPECT_THROW(ini.ReadString("S", name, ""), ERegistryException);
    }
    // A write into the same section must leave the values of other types where they are, so the
    // peek after it expects Blob and Env next to New.
    ini.WriteString("S", "New", "x");
    EXPECT_THAT(PeekValues("Software\\V\\S"),
                Optional(UnorderedElementsAre("Blob=other", "Env=other", "=sz:default", "New=sz:x")));
    EXPECT_EQ(ini.ReadString("S", "", ""), "default");
}

TEST_F(RegistryIniTest, EraseDeleteAndExists) {
    TRegistryIniFile ini("Software\\V");
    ini.WriteString("A", "k1", "1");
    ini.WriteString("A", "k2", "2");
    // A backslash in a section name makes a key inside a key, so this one lies below A and has to
    // go when A is erased.
    ini.WriteString("A\\Deep", "k", "3");
    ini.WriteString("B", "k", "4");
    EXPECT_TRUE(ini.ValueExists("a", "K1"));
    ini.DeleteKey("A", "K1");
    ini.DeleteKey("Missing", "k"); // creates nothing
    EXPECT_FALSE(ini.ValueExists("A", "k1"));
    TStrings names;
    ini.ReadSection("A", names);
    EXPECT_THAT(names, ElementsAre("k2"));
    ini.EraseSection("a");
    // The list still holds k2 from the read above. Expecting exactly B also shows that the call
    // replaces the list's content and does not append to it.
    ini.ReadSections(names);
    EXPECT_THAT(names, ElementsAre("B"));
    EXPECT_EQ(PeekValues("Software\\V\\A\\Deep"), std::nullopt);
    EXPECT_EQ(PeekValues("Software\\V\\Missing"), std::nullopt);
}

TEST_F(RegistryIniTest, EmptySectionNameClearsTheKeyButKeepsIt) {
    TRegistryIniFile ini("Software\\V");
    // With an empty section name the value goes straight into the store's own key, not into a
    // subkey.
    ini.WriteString("", "top", "1");
    ini.WriteString("A", "k", "2");
    ini.EraseSection("");
    // The subkey A and the value top are both gone, yet the key itself must remain: the optional
    // has to hold an empty list, where a deleted key would give nullopt.
    EXPECT_THAT(PeekValues("Software\\V"), Optional(ElementsAre()));
    EXPECT_THAT(PeekSubkeys("Software\\V"), ElementsAre());
}

TEST_F(RegistryIniTest, TextWithANulIsRefused) {
    TRegistryIniFile ini("Software\\V");
    try {
        // The length 3 is needed: built from the bare literal, the string would end at the NUL and
        // be a plain, acceptable "a".
        ini.WriteString("S", "k", std::string("a\0b", 3));
        ADD_FAILURE();
    } catch (const ERegistryException& error) {
        EXPECT_STREQ(error.what(), "Failed to set data for 'k'");
    }
    // A refused write must leave no trace, not even the empty key of a section that did not exist
    // before.
    EXPECT_EQ(PeekValues("Software\\V\\S"), std::nullopt);
}

} // namespace
} // namespace tavik
