// The ini dialect of MANIFEST.LST and FILES.LST: reading, lookups, writing, and the integer syntax.
#include "common/TempDir.h"
#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace tavik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::string_literals;

// Passed as the default of a lookup. No table row holds this text as a value, so getting it back
// means the name was not found, which an empty default could not tell from an empty value.
const std::string Missing = "<default>";

// Builds the object with an empty file name, so its content comes from SetText alone. The caller
// owns the result; tests that bind a reference to it keep the pointer in a local for as long as
// the reference is used.
std::unique_ptr<TMemIniFile> FromText(const std::string& text) {
    auto ini = std::make_unique<TMemIniFile>("");
    ini->SetText(text);
    return ini;
}

// Text is a std::string because some rows hold a NUL byte. Those rows use the s suffix, which
// keeps the bytes behind the NUL; a plain literal would be cut there before the reader saw it.
struct TLookupCase {
    const char* What;
    std::string Text, Section, Ident, Expected;
};

TEST(IniDialect, ReadsLikeTheManifestReader) {
    // Names and sections match without regard to ASCII case, and of several matches the last one
    // answers. A repeated section is not merged with the earlier one: with two [General] sections,
    // BaseURL in the first is hidden even though the second lacks it. In the control character row
    // the literals are split so that the 2 is not read as part of the \x1f escape; 0x7f survives
    // the trimming, while 0x02 behind it goes.
    const TLookupCase cases[] = {
        {"header in lower case", "[groups]\nMaps=1\n", "Groups", "Maps", "1"},
        {"header in upper case, name in lower case", "[GROUPS]\r\nbaseurl=x\r\n", "Groups", "BaseURL", "x"},
        {"blanks around name, value and line", "[Groups]\n \t Maps = 1 \t\n", "Groups", "Maps", "1"},
        {"control characters trimmed",
         "[S]\n\x01Maps=\x1f"
         "2\x7f\x02\n",
         "S", "Maps", "2\x7f"},
        {"header name trimmed", "[ \tGeneral ]\nA=1\n", "General", "A", "1"},
        {"empty header name", "[]\nA=1\n", "", "A", "1"},
        {"two General sections: first hidden", "[General]\nBaseURL=a\n[General]\nPatch=p\n", "General",
         "BaseURL", Missing},
        {"two General sections: last consulted", "[General]\nBaseURL=a\n[general]\nPatch=p\n", "GENERAL",
         "Patch", "p"},
        {"header with a comment is no header", "[General]\nA=1\n[Groups] ; list\nB=2\n", "Groups", "B",
         Missing},
        {"its lines stay in the section before", "[General]\nA=1\n[Groups] ; list\nB=2\n", "General", "B",
         "2"},
        {"two BaseURL lines: last counts", "[General]\nBaseURL=a\nbaseurl=b\n", "General", "BaseURL", "b"},
        {"value keeps = and ;", "[S]\nK=1;a=b;c\n", "S", "K", "1;a=b;c"},
        {"value is not unquoted", "[S]\nK=\"q\"\n", "S", "K", "\"q\""},
        {"comment line skipped", "[S]\n;K=1\n", "S", ";K", Missing},
        {"number sign is no comment", "[S]\n#K=1\n", "S", "#K", "1"},
        {"lines before the first header dropped", "K=1\n[S]\n", "S", "K", Missing},
        {"BOM hides the first header", "\xEF\xBB\xBF[General]\nBaseURL=x\n[Groups]\nA=1\n", "General",
         "BaseURL", Missing},
        {"BOM: next header read", "\xEF\xBB\xBF[General]\nBaseURL=x\n[Groups]\nA=1\n", "Groups", "A", "1"},
        {"LF line ends", "[S]\nA=1\nB=2\n", "S", "B", "2"},
        {"CR line ends", "[S]\rA=1\rB=2\r", "S", "B", "2"},
        {"mixed line ends", "[S]\r\n\r\nA=1\n\rB=2", "S", "B", "2"},
        {"NUL ends the text", "[S]\nA=1\n\0B=2\n"s, "S", "B", Missing},
        {"NUL inside a value",
         "[S]\nA=12\0"
         "34\n[T]\nB=1\n"s,
         "S", "A", "12"},
        {"only ASCII letters folded", "[S]\n\xC3\xA4=1\n", "S", "\xC3\x84", Missing},
        {"name with letters folded", "[S]\nClient.EXE=7\n", "s", "cLIENT.exe", "7"},
        {"line without = found by no name", "[S]\njust text\n", "S", "", Missing},
        {"empty name with =", "[S]\n=v\n", "S", "", "v"},
        {"an HTML page has no sections", "<html>\n<body>[x]</body>\n</html>\n", "x", "a", Missing},
    };
    for (const TLookupCase& c : cases) {
        const auto ini = FromText(c.Text);
        EXPECT_EQ(ini->ReadString(c.Section, c.Ident, Missing), c.Expected) << c.What;
    }
}

TEST(IniDialect, StoresLinesNormalised) {
    // "; top" goes because it is a comment and stands before the first header. "[Groups] ; list"
    // does not end in a bracket, so it is kept as an ordinary line of the first [General],
    // together with the lines below it. The blank line is not stored.
    const auto file =
        FromText("; top\n[General]\n  A = 1 \n[Groups] ; list\n  free text \n\n[General]\nB=2\n");
    TMemIniFile& ini = *file;
    TStrings lines;
    ini.ReadSectionValues("general", lines);
    EXPECT_THAT(lines, ElementsAre("B=2")) << "the last of two sections";
    TStrings names;
    ini.ReadSections(names);
    EXPECT_THAT(names, ElementsAre("General", "General"));
    // Removes only the section that lookups consult, the last [General]. The first one then
    // answers with its three lines, of which two have no "=" and are therefore listed under the
    // empty name.
    ini.EraseSection("GENERAL");
    ini.ReadSectionValues("General", lines);
    EXPECT_THAT(lines, ElementsAre("A=1", "[Groups] ; list", "free text"))
        << "the earlier section answers again";
    ini.ReadSection("General", names);
    EXPECT_THAT(names, ElementsAre("A", "", ""));
    EXPECT_TRUE(ini.ValueExists("general", "a"));
    EXPECT_TRUE(ini.ValueExists("General", "")) << "a line without = lists the empty name";
    EXPECT_FALSE(ini.ValueExists("General", "free text"));
    EXPECT_FALSE(ini.ValueExists("Nowhere", "A"));
}

TEST(IniDialect, LastDuplicateNameWinsUntilDeleted) {
    const auto file = FromText("[S]\nK=1\nX=0\nk=2\n");
    TMemIniFile& ini = *file;
    EXPECT_EQ(ini.ReadString("S", "K", ""), "2");
    // Each call removes one line, the last that matches: first k=2, which uncovers K=1, then K=1
    // itself. Later calls for K find nothing and must leave X alone, as must a call for an unknown
    // section.
    ini.DeleteKey("S", "K");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "1");
    ini.DeleteKey("S", "K");
    EXPECT_EQ(ini.ReadString("S", "K", Missing), Missing);
    EXPECT_EQ(ini.ReadString("S", "X", ""), "0");
    ini.DeleteKey("S", "K");
    ini.DeleteKey("Nowhere", "K");
    EXPECT_EQ(ini.GetText(), "[S]\r\nX=0\r\n\r\n");
}

// Lookups in the order of the lines, as a scan makes them: a repeated name, a name on a line without
// "=", repeated sections, and lookups after a line or a section was removed still find the last one.
TEST(IniDialect, LookupsInListOrderFindTheLastLineAndSection) {
    // At first the trailing [s] answers for S, giving A=6 and B=7. Once it is erased, the first
    // [S] answers: B is 3 from the later b=3, and C is 4 because the bare C line has no name.
    // Deleting b uncovers B=2, and deleting B again leaves the default "-".
    const auto file = FromText("[S]\nA=1\nB=2\nb=3\nC\nC=4\nD=5\n[T]\nA=t\n[s]\nA=6\nB=7\n");
    TMemIniFile& ini = *file;
    enum TStep { Read, DeleteKey, EraseSection };
    const struct {
        TStep Step;
        const char *Section, *Name, *Expected;
    } steps[] = {
        {Read, "S", "A", "6"},          {Read, "S", "B", "7"},  {Read, "T", "A", "t"},
        {Read, "s", "A", "6"},          {EraseSection, "S", "", ""},
        {Read, "S", "A", "1"},          {Read, "S", "B", "3"},  {Read, "S", "C", "4"},
        {Read, "S", "D", "5"},          {DeleteKey, "S", "b", ""},
        {Read, "S", "A", "1"},          {Read, "S", "B", "2"},  {Read, "S", "C", "4"},
        {Read, "T", "A", "t"},          {DeleteKey, "S", "B", ""},
        {Read, "S", "A", "1"},          {Read, "S", "B", "-"},  {Read, "S", "C", "4"},
    };
    // The steps share one object and each relies on the removals before it, so rows cannot be
    // reordered or dropped on their own. ASSERT stops at the first wrong answer, since those after
    // it would say little.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        if (step.Step == DeleteKey)
            ini.DeleteKey(step.Section, step.Name);
        else if (step.Step == EraseSection)
            ini.EraseSection(step.Section);
        else
            ASSERT_EQ(ini.ReadString(step.Section, step.Name, "-"), step.Expected) << "step " << i;
    }
}

// Every byte value, at every place of a word the hash reads at once: the name written in one letter
// case is found in the other, and a byte that is no ASCII letter (0xC1 and 0xE1 among them) keeps names
// apart.
TEST(IniDialect, NamesFoldOnlyAsciiLettersAtEveryPosition) {
    // ASCII letters differ between cases only in bit 0x20: 'K' is 0x4B and 'k' is 0x6B. Other
    // bytes must stay untouched, because flipping that bit in 0xC1 would give 0xE1, which is a
    // different name here.
    const auto swapCase = [](std::string text) {
        for (char& c : text)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                c = static_cast<char>(c ^ 0x20);
        return text;
    };
    // Moves the tested byte from offset 0 to offset 16, with a fresh object for each offset so
    // that names of different lengths do not mix.
    for (std::size_t at = 0; at < 17; ++at) {
        TMemIniFile ini("");
        std::vector<std::string> names;
        for (int byte = 1; byte < 256; ++byte) {
            if (byte == '=' || byte == '\r' || byte == '\n' || (byte >= 'a' && byte <= 'z'))
                continue; // no name holds these; lower-case letters are the upper-case ones
            std::string name = std::string(at, 'k') + static_cast<char>(byte) + "Tail";
            names.push_back(name);
            // Names are written directly instead of parsed from text. In text, a leading ';' would
            // turn the line into a comment and a leading blank would be trimmed, so those bytes
            // could not be tested at offset 0. The stored value is the byte's own number: if two
            // names were folded together, the earlier one would answer with the later one's
            // number.
            ini.WriteString("S", name, std::to_string(byte));
        }
        for (const std::string& name : names) {
            // Goes through unsigned char because plain char may be signed, and 0xC1 would then be
            // looked up as "-63" instead of "193".
            const std::string byte = std::to_string(static_cast<unsigned char>(name[at]));
            ASSERT_EQ(ini.ReadString("S", swapCase(name), ""), byte) << "at " << at;
            ASSERT_EQ(ini.ReadString("S", name, ""), byte) << "at " << at;
        }
        TStrings stored;
        ini.ReadSection("S", stored);
        ASSERT_EQ(stored.size(), names.size()) << "each name a line of its own, at " << at;
    }
}

TEST(IniDialect, IndexFollowsWrites) {
    TMemIniFile ini("");
    for (int i = 0; i < 1000; ++i)
        ini.WriteString("S", "k" + std::to_string(i), std::to_string(i));
    for (int i = 0; i < 1000; i += 3)
        ini.WriteString("s", "K" + std::to_string(i), "new");
    // 500 is not a multiple of 3, so this line still holds "500" from the first loop. Deleting it
    // moves the lines behind it up by one, and the new write lands at the end; an index that kept
    // old positions would give wrong values for the names after k500.
    ini.DeleteKey("S", "k500");
    ini.WriteString("S", "k500", "back");
    TStrings names;
    ini.ReadSection("S", names);
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names[3], "K3") << "replaced in place, in the letter case of the write";
    EXPECT_EQ(names[999], "k500") << "deleted, then appended";
    for (int i = 0; i < 1000; ++i) {
        const std::string expected = i == 500 ? "back" : i % 3 == 0 ? "new" : std::to_string(i);
        ASSERT_EQ(ini.ReadString("S", "K" + std::to_string(i), ""), expected) << i;
    }
}

TEST(IniDialect, NamedValuesAnswerAsReadSectionAndReadString) {
    // Duplicates in any letter case, lines without "=", an empty name, a name that no line ends.
    const auto file = FromText("[S]\nK=1\nplain\n=first\nX=0\nk=2\n=second\nY\nx=\n[T]\na=1\n");
    TMemIniFile& ini = *file;
    // The four sections cover both letter cases of one name, a second section, and one that does
    // not exist, where both calls must give empty lists.
    for (const std::string section : {"S", "s", "T", "Nowhere"}) {
        TStrings names;
        ini.ReadSection(section, names);
        // Starts with a leftover entry to show that the call replaces the list and does not add to
        // it.
        std::vector<TMemIniFile::TNamedValue> entries{{"stale", "stale"}};
        ini.ReadSectionNamedValues(section, entries);
        // Must hold before the loop below, which indexes both lists by the same position.
        ASSERT_EQ(entries.size(), names.size()) << section;
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(entries[i].Name, names[i]) << section << " " << i;
            EXPECT_EQ(entries[i].Value, ini.ReadString(section, names[i], "")) << section << " " << i;
        }
    }
    std::vector<TMemIniFile::TNamedValue> entries;
    ini.ReadSectionNamedValues("S", entries);
    // Every line counts, duplicates included: K, plain, =first, X, k, =second, Y and x. Entry 0
    // takes its value from k=2. Entry 1 is the line "plain"; its name is empty, so it gets the
    // value of the last empty name, "second".
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0].Value, "2") << "an earlier duplicate gives the last line's value";
    EXPECT_EQ(entries[1].Value, "second") << "a line without \"=\" is listed as the empty name";
}

TEST(IniDialect, KeepsItsOwnCopyOfTheText) {
    TMemIniFile ini("");
    {
        std::string text = "[S]\nA=1\nB = 2\n";
        ini.SetText(text);
        // Overwrites the characters in place, so an object that only pointed into the caller's
        // buffer would now show x's.
        text.assign(text.size(), 'x'); // the caller's text changes, then goes
    }
    EXPECT_EQ(ini.GetText(), "[S]\r\nA=1\r\nB=2\r\n\r\n");
    ini.WriteString("S", "a", "3");
    ini.DeleteKey("S", "B");
    // The argument is built from the object's own text and is gone after this statement. SetText
    // replaces the content, so [S] appears once in the result and not twice.
    ini.SetText(ini.GetText() + "[T]\nC=4\n");
    EXPECT_EQ(ini.GetText(), "[S]\r\na=3\r\n\r\n[T]\r\nC=4\r\n\r\n");
}

TEST(IniDialect, ReadBoolConvertsAsAnInteger) {
    // Text that is no integer gives the default, so "true" with a default of false is false. Any
    // integer but 0 counts as true. In the rows that convert, the default is the opposite of the
    // expected result, so a reader that merely returned the default would fail. " 1" works because
    // the value is trimmed when read.
    const struct {
        const char* Value;
        bool Default, Expected;
    } cases[] = {
        {"true", false, false}, {"yes", true, true},   {"", true, true},   {"2", false, true},
        {"-1", false, true},    {"0x10", false, true}, {"0", true, false}, {"1", false, true},
        {" 1", false, true},    {"1 x", false, false},
    };
    for (const auto& c : cases) {
        const auto ini = FromText("[Groups]\nMaps=" + std::string(c.Value) + "\n");
        EXPECT_EQ(ini->ReadBool("Groups", "Maps", c.Default), c.Expected) << "Maps=" << c.Value;
    }
    TMemIniFile empty("");
    EXPECT_TRUE(empty.ReadBool("Groups", "Maps", true));
}

TEST(IniDialect, TryStrToIntSyntax) {
    // Leading blanks and one sign are allowed; trailing blanks, or a blank after the sign, are
    // not. Hexadecimal digits may fill all 32 bits and are taken as a bit pattern, so $FFFFFFFF is
    // -1 and $80000000 is INT32_MIN, while decimal 2147483648 is already out of range.
    const struct {
        const char* Text;
        bool Converts;
        int32_t Value;
    } cases[] = {
        {"0", true, 0},
        {"   42", true, 42},
        {"+7", true, 7},
        {"-7", true, -7},
        {"007", true, 7},
        {"$FF", true, 255},
        {"$ff", true, 255},
        {"x1f", true, 31},
        {"X1F", true, 31},
        {"0x10", true, 16},
        {"0X10", true, 16},
        {"-$1", true, -1},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$100000000", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"- 1", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"x", false, 0},
        {"12k", false, 0},
        {"12 ", false, 0},
        {"1.0", false, 0},
        {"$G", false, 0},
        {"0x-1", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // The starting value matches no row, so a conversion that reports success without storing
        // a result is noticed. After a failure the value is deliberately not checked.
        int32_t value = 12345;
        EXPECT_EQ(TryStrToInt(c.Text, value), c.Converts) << '"' << c.Text << '"';
        if (c.Converts) {
            EXPECT_EQ(value, c.Value) << '"' << c.Text << '"';
        }
    }
    try {
        StrToInt("12k");
        FAIL() << "no conversion error";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'12k' is not a valid integer value");
    }
}

TEST(IniFileWriting, FilesListOfAFreshRun) {
    test::TTempDir dir;
    const std::string name = dir.File("FILES.LST");
    TMemIniFile ini(name);
    ini.WriteString("Groups", "(default)", "1");
    // The scan writes every group of the manifest; the update records the installed version.
    ini.WriteString("Groups", "(default)", "1");
    ini.WriteString("Groups", "Extras", "0");
    ini.WriteString("Group (default)", "client.exe", "1.2.0.5");
    // The writes above change only the object in memory; this call puts the whole content on disk,
    // with CR LF line ends and an empty line after each section.
    ini.UpdateFile();
    EXPECT_EQ(dir.Read("FILES.LST"),
              "[Groups]\r\n(default)=1\r\nExtras=0\r\n\r\n[Group (default)]\r\nclient.exe=1.2.0.5\r\n\r\n");
    EXPECT_EQ(ini.FileName(), name);
}

TEST(IniFileWriting, ReplacesInPlaceAndAppends) {
    test::TTempDir dir;
    const std::string name = dir.File("FILES.LST");
    dir.Write("FILES.LST", "junk before\n[Groups]\n; note\n(default)=1\nExtras=0\nK=1\n\n[groups]\nX = 5 \n"
                           "[Other]\nplain line\n");
    // Reading drops "junk before", the comment and the blank line, so the update below writes the
    // file without them. The two [Groups] sections stay separate, in their order.
    TMemIniFile ini(name);
    ini.WriteString("GROUPS", "(DEFAULT)", "0");  // only in the first [Groups]: appended to the last one
    ini.WriteString("groups", "x", "  spaced  "); // replaced in place, in the letter case of this write
    ini.WriteString("Group Extras", "data\\a.pak", ""); // a new section goes to the end
    ini.WriteString("Other", "New", "1");
    ini.UpdateFile();
    EXPECT_EQ(dir.Read("FILES.LST"), "[Groups]\r\n(default)=1\r\nExtras=0\r\nK=1\r\n\r\n"
                                     "[groups]\r\nx=  spaced  \r\n(DEFAULT)=0\r\n\r\n"
                                     "[Other]\r\nplain line\r\nNew=1\r\n\r\n"
                                     "[Group Extras]\r\ndata\\a.pak=\r\n\r\n");
    TMemIniFile again(name);
    EXPECT_EQ(again.ReadString("Groups", "X", ""), "spaced") << "blanks written are trimmed when read";
    // The first [Groups] still holds (default)=1, but the last one answers, and the write above
    // put its 0 there.
    EXPECT_EQ(again.ReadString("Groups", "(default)", ""), "0");
}

TEST(IniFileWriting, EmptyObjectWritesAnEmptyFile) {
    test::TTempDir dir;
    TMemIniFile ini(dir.File("missing.ini"));
    // Filled beforehand to show that ReadSections empties the list even when there is nothing to
    // report.
    TStrings sections{"stale"};
    ini.ReadSections(sections);
    EXPECT_THAT(sections, IsEmpty());
    EXPECT_FALSE(ini.SectionExists("Groups"));
    // An object without sections still creates its file, with no bytes in it.
    ini.UpdateFile();
    EXPECT_EQ(dir.Read("missing.ini"), "");
}

TEST(IniFileErrors, UnwritableTargetNamesTheFile) {
    test::TTempDir dir;
    // The folder was never created, so the file cannot be. Constructing the object for such a path
    // must not throw; the error belongs to UpdateFile.
    const std::string name = dir.File("missing-dir") + "\\FILES.LST";
    TMemIniFile ini(name);
    ini.WriteString("Groups", "(default)", "1");
    try {
        ini.UpdateFile();
        FAIL() << "no error";
    } catch (const EFCreateError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot create file \"" + name + "\". "));
    }
    EXPECT_EQ(ini.ReadString("Groups", "(default)", ""), "1") << "the object in memory is unchanged";
}

} // namespace
} // namespace tavik
