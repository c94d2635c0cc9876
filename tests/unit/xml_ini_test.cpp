/*
 * Drives the XML settings store through its public calls and checks the result in three ways: with
 * a second store on the same file, with pugixml directly, and by comparing the file's bytes.
 * Sections are child elements of the root and keys are their attributes. The store loads the file
 * at the first access, not on construction, and changes stay in memory until UpdateFile, so errors
 * in a file surface at the first read or write. Many tests therefore write a file, open a store,
 * act, save and only then look at the file. The encoding tests rely on an unchanged file being
 * saved byte for byte.
 */
#include "common/TempDir.h"
#include "platform/Errors.h"
#include "settings/JXMLIni.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tavik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Path is built from Name and Dir, so it has to stay declared after both. Each test gets a folder
// of its own, where the settings file does not exist until something writes it.
class XmlIniTest : public ::testing::Test {
protected:
    const std::string Name = "settings.xml";
    test::TTempDir Dir;
    std::string Path = Dir.File(Name);
};

TEST_F(XmlIniTest, FormSettingsFileKeepsAttributesInFirstWriteOrder) {
    {
        TXMLIniFile ini(Path);
        ini.WriteInteger("TfrmUpdater", "WindowState", 0);
        ini.WriteInteger("TfrmUpdater", "Left", 100);
        ini.WriteInteger("TfrmUpdater", "Top", 80);
        ini.WriteInteger("TfrmUpdater", "Width", 315);
        ini.WriteInteger("TfrmUpdater", "Height", 252);
        ini.WriteBool("TfrmUpdater", "AutoScan", true);
        ini.WriteBool("TfrmUpdater", "AutoUpdate", false);
        ini.WriteBool("TfrmUpdater", "AutoClose", false);
        // Nine writes make eight attributes: Left takes its new value but keeps second place.
        ini.WriteInteger("TfrmUpdater", "Left", 120); // rewritten in place
        ini.UpdateFile();
    }
    // Parsed without the store, so a mistake that its reading and writing share cannot hide.
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(Path.c_str()));
    const pugi::xml_node root = document.document_element();
    EXPECT_STREQ(root.name(), "xml-settings");
    ASSERT_EQ(std::distance(root.children().begin(), root.children().end()), 1);
    TStrings names;
    for (pugi::xml_attribute attribute : root.first_child().attributes())
        names.push_back(std::string(attribute.name()) + "=" + attribute.value());
    EXPECT_THAT(names, ElementsAre("WindowState=0", "Left=120", "Top=80", "Width=315", "Height=252",
                                   "AutoScan=1", "AutoUpdate=0", "AutoClose=0"));

    TXMLIniFile again(Path);
    EXPECT_EQ(again.ReadInteger("TfrmUpdater", "Width", 0), 315);
    EXPECT_TRUE(again.ReadBool("TfrmUpdater", "AutoScan", false));
    TStrings values;
    again.ReadSectionValues("TfrmUpdater", values);
    EXPECT_EQ(values.front(), "WindowState=0");
    EXPECT_EQ(values.size(), 8u);
}

// Merely asking for a key creates its section in memory, which is why the saved file has an empty
// TfrmUpdater element although nothing was written.
TEST_F(XmlIniTest, MissingFileReadCreatesEmptySectionOnUpdate) {
    TXMLIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("TfrmUpdater", "Left", "dflt"), "dflt");
    EXPECT_FALSE(std::filesystem::exists(Path)); // nothing written before UpdateFile
    ini.UpdateFile();
    ini.UpdateFile(); // may be called again
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(Path.c_str()));
    EXPECT_STREQ(document.document_element().name(), "xml-settings");
    const pugi::xml_node section = document.document_element().first_child();
    EXPECT_STREQ(section.name(), "TfrmUpdater");
    EXPECT_TRUE(section.attributes().begin() == section.attributes().end());
    EXPECT_FALSE(section.next_sibling());
}

// The root's name is taken from the file, and "xml-settings" is only used for a new one. The empty
// section name means the root element itself, whose attributes are then the keys; ReadSections
// lists only its children, so the root does not appear.
TEST_F(XmlIniTest, OtherRootNameAndEmptySectionIsTheRoot) {
    Dir.Write(Name, "<?xml version=\"1.0\"?><config top=\"t\"><A x=\"1\"/></config>");
    TXMLIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
    EXPECT_EQ(ini.ReadString("", "top", ""), "t");
    ini.WriteString("", "added", "v");
    TStrings sections;
    ini.ReadSections(sections);
    EXPECT_THAT(sections, ElementsAre("A"));
    ini.UpdateFile();
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(Path.c_str()));
    EXPECT_STREQ(document.document_element().name(), "config");
    EXPECT_STREQ(document.document_element().attribute("added").value(), "v");
}

TEST_F(XmlIniTest, OddDeclarationIsRewrittenPlainSoTheSavedFileReadsBackTheSame) {
    // The parser alone would find "encoding=" inside the odd attribute's name and guess Latin-1; the
    // declaration names no encoding, so the file is UTF-8 (its stray byte kept as it is).
    Dir.Write(Name, "<?xml version=\"1.0\" \xfc"
                    "encoding=\"ISO-8859-1\"?>\n<r><s k=\"\xe9\"/></r>");
    // The first round reads the odd declaration, the second the plain one the store saved. Taken
    // as Latin-1, the byte E9 would come back as the two bytes C3 A9.
    for (int round = 0; round < 2; ++round) {
        TXMLIniFile ini(Path);
        EXPECT_EQ(ini.ReadString("s", "k", ""), "\xe9") << round;
        ini.UpdateFile();
    }
    EXPECT_THAT(Dir.Read(Name), HasSubstr("<?xml version=\"1.0\"?>"));
}

// A settings file as the store writes it, with the attributes of its one section S.
std::string SettingsFile(const std::string& encoding, const std::string& attributes) {
    // The line breaks, the tab and the blank before "/>" follow the store's own layout exactly;
    // the tests that compare whole files depend on it.
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<xml-settings>\n\t<S " + attributes +
           " />\n</xml-settings>\n";
}

TEST_F(XmlIniTest, FileIsReadInItsDeclaredEncodingAndSavedUnchanged) {
    struct TCase {
        const char* Encoding;
        std::string Bytes; // the value as the file holds it
        std::string Text;  // the value as the program reads it
    };
    // Byte 80 tells the two Western sets apart: the euro sign in windows-1252, the control
    // character U+0080 in ISO-8859-1. Byte 81 has no character in windows-1252 and is read as
    // U+0081, so it too survives saving.
    const std::vector<TCase> cases = {
        {"windows-1252", "Gr\xfc\xdf \x80 \x93q\x94 \x81\x9f",
         "Gr\u00fc\u00df \u20ac \u201cq\u201d \u0081\u0178"},
        {"CP1252", "\x9c", "\u0153"},
        {"ISO-8859-1", "Gr\xfc\xdf \x80\xff", "Gr\u00fc\u00df \u0080\u00ff"},
        {"latin1", "\xe9", "\u00e9"},
        {"UTF-8", "Gr\xc3\xbc\xc3\x9f", "Gr\u00fc\u00df"},
        {"US-ASCII", "&#xE9;", "\u00e9"},
    };
    for (const TCase& c : cases) {
        const std::string file = SettingsFile(c.Encoding, "v=\"" + c.Bytes + "\"");
        Dir.Write(Name, file);
        TXMLIniFile ini(Path);
        EXPECT_EQ(ini.ReadString("S", "v", ""), c.Text) << c.Encoding;
        ini.UpdateFile();
        // Needs the encoding's name kept as the file spells it, and in the US-ASCII case é written
        // again as a reference with capital hex digits.
        EXPECT_EQ(Dir.Read(Name), file) << c.Encoding;
    }
}

TEST_F(XmlIniTest, ValueCharactersTheEncodingLacksAreSavedAsReferences) {
    struct TCase {
        const char* Encoding;
        std::string A, B; // the values of a and b as the file holds them
    };
    const std::vector<TCase> cases = {
        {"windows-1252", "\xe9", "\x80 &#x6F22; &#x1F600; \xfc"},
        {"ISO-8859-1", "\xe9", "&#x20AC; &#x6F22; &#x1F600; \xfc"},
        // An encoding the store does not know: only its ASCII part is used.
        {"windows-1251", "&#xE9;", "&#x20AC; &#x6F22; &#x1F600; &#xFC;"},
    };
    // One character for each case: the euro sign is in windows-1252 but not in ISO-8859-1, the CJK
    // letter is in neither, the emoji lies above U+FFFF and must become one reference rather than
    // two surrogates, and ü is in both.
    const std::string value = "\u20ac \u6f22 \U0001F600 \u00fc";
    for (const TCase& c : cases) {
        Dir.Write(Name, SettingsFile(c.Encoding, "a=\"" + c.A + "\""));
        TXMLIniFile ini(Path);
        ini.WriteString("S", "b", value);
        ini.UpdateFile();
        EXPECT_EQ(Dir.Read(Name), SettingsFile(c.Encoding, "a=\"" + c.A + "\" b=\"" + c.B + "\""));
        TXMLIniFile again(Path);
        EXPECT_EQ(again.ReadString("S", "a", ""), "\u00e9") << c.Encoding;
        EXPECT_EQ(again.ReadString("S", "b", ""), value) << c.Encoding;
    }
}

TEST_F(XmlIniTest, DeclaredEncodingDoesNotOverruleTheByteOrderMark) {
    // The registry editor's cousins write UTF-16 with a mark; a UTF-8 mark wins over a declared set.
    std::string utf16 = "\xff\xfe";
    // Adding a zero byte after each character gives little-endian UTF-16, which works because all
    // of them are below U+0100: FC becomes FC 00, the letter ü.
    for (const char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><S v=\"Gr\xfc\"/></r>")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    // If the second file's declaration were obeyed, its bytes C3 BC would read as two characters
    // instead of ü.
    const std::vector<std::string> files = {
        utf16, "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><S v=\"Gr\xc3\xbc\"/></r>"};
    for (const std::string& file : files) {
        Dir.Write(Name, file);
        TXMLIniFile ini(Path);
        EXPECT_EQ(ini.ReadString("S", "v", ""), "Gr\u00fc");
        ini.UpdateFile();
        // Both files end up the same: UTF-8, declared as such and without a mark.
        EXPECT_EQ(Dir.Read(Name),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n\t<S v=\"Gr\xc3\xbc\" />\n</r>\n");
    }
}

// XML allows character references in values but not in names, so a name outside the declared set
// can only be saved by changing the encoding of the whole file.
TEST_F(XmlIniTest, NameTheEncodingLacksTurnsTheFileToUtf8) {
    Dir.Write(Name, SettingsFile("windows-1252", "a=\"\xfc\x80\""));
    TXMLIniFile ini(Path);
    ini.WriteString("S",
                    "Gr\u00f6\u00df"
                    "e",
                    "1"); // a name the set holds stays in it
    ini.UpdateFile();
    // The literal is split because "\xdf" followed by "e" would be read as one longer hex escape.
    EXPECT_EQ(Dir.Read(Name), SettingsFile("windows-1252", "a=\"\xfc\x80\" Gr\xf6\xdf"
                                                           "e=\"1\""));
    ini.WriteString("S", "\u540d", "\u6f22");
    ini.UpdateFile();
    // The older contents are converted as well: the bytes FC 80 of a are now ü and the euro sign
    // in UTF-8.
    EXPECT_EQ(Dir.Read(Name), SettingsFile("UTF-8", "a=\"\u00fc\u20ac\" Gr\u00f6\u00df"
                                                    "e=\"1\" \u540d=\"\u6f22\""));
    ini.WriteString("S", "b", "\u00e9");
    ini.UpdateFile(); // stays UTF-8
    TXMLIniFile again(Path);
    EXPECT_EQ(again.ReadString("S", "a", ""), "\u00fc\u20ac");
    EXPECT_EQ(again.ReadString("S", "b", ""), "\u00e9");
}

TEST_F(XmlIniTest, UnknownEncodingWithBytesBeyondAsciiIsRefusedAndLeftUntouched) {
    const std::string file = SettingsFile("KOI8-R", "a=\"\xf0\"");
    Dir.Write(Name, file);
    TXMLIniFile ini(Path);
    try {
        ini.ReadString("S", "a", "");
        FAIL();
    } catch (const EXmlError& error) {
        EXPECT_THAT(error.what(), HasSubstr(Path));
        EXPECT_THAT(error.what(), HasSubstr("its encoding \"KOI8-R\" is not supported"));
    }
    // Saving after a failed load has to fail too, or an empty document would replace the user's
    // file.
    EXPECT_THROW(ini.UpdateFile(), EXmlError);
    EXPECT_EQ(Dir.Read(Name), file);
}

// The parser turns a reference beyond Unicode or to a surrogate into bytes that are no character; an
// 8-bit file could not write them back, so it is refused like any unreadable file.
TEST_F(XmlIniTest, ReferenceToNoCharacterIn8BitFileIsRefusedAndLeftUntouched) {
    // The references are one past the last code point, a surrogate, and a number far too big for
    // 32 bits. In the second file the bad one is in b while a is read, so the whole file is
    // checked on loading and not just the value asked for.
    for (const char* attributes :
         {"a=\"&#x110000;\"", "a=\"1\" b=\"x&#xD800;\"", "a=\"&#x6F22AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA;\""}) {
        for (const char* encoding : {"windows-1252", "ISO-8859-1", "US-ASCII"}) {
            const std::string file = SettingsFile(encoding, attributes);
            Dir.Write(Name, file);
            TXMLIniFile ini(Path);
            try {
                ini.ReadString("S", "a", "");
                // ADD_FAILURE lets the other combinations run, where FAIL would leave the test.
                ADD_FAILURE() << "no error for " << attributes << " in " << encoding;
            } catch (const EXmlError& error) {
                EXPECT_THAT(error.what(), HasSubstr("a character reference names no Unicode character"));
            }
            EXPECT_THROW(ini.UpdateFile(), EXmlError);
            EXPECT_EQ(Dir.Read(Name), file);
        }
    }
    // U+10FFFF is the last code point and still accepted, which fixes the limit from the other
    // side.
    Dir.Write(Name, SettingsFile("windows-1252", "a=\"&#x10FFFF;\""));
    EXPECT_EQ(TXMLIniFile(Path).ReadString("S", "a", ""), "\U0010FFFF");
}

TEST_F(XmlIniTest, EmptyValueIsNotAMissingKey) {
    TXMLIniFile ini(Path);
    ini.WriteString("S", "empty", "");
    EXPECT_EQ(ini.ReadString("S", "empty", "dflt"), "");
    EXPECT_EQ(ini.ReadString("S", "missing", "dflt"), "dflt");
    // An empty text is no number, so ReadInteger falls back to its default although the key
    // exists.
    EXPECT_EQ(ini.ReadInteger("S", "empty", 7), 7);
    EXPECT_TRUE(ini.ValueExists("S", "empty"));
}

TEST_F(XmlIniTest, DuplicateElementsActOnTheFirst) {
    Dir.Write(Name, "<xml-settings><S a=\"1\"/><S a=\"2\"/></xml-settings>");
    TXMLIniFile ini(Path);
    TStrings sections;
    ini.ReadSections(sections);
    EXPECT_THAT(sections, ElementsAre("S", "S"));
    EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
    // The write goes to the first S, and erasing removes that one. The second then becomes the
    // first and answers with its untouched 2; a 9 here would mean the write had hit the wrong
    // element.
    ini.WriteString("S", "a", "9");
    ini.EraseSection("S");
    EXPECT_EQ(ini.ReadString("S", "a", ""), "2");
    // The list still holds two names from before, so this also shows that ReadSections replaces
    // its contents instead of adding to them.
    ini.ReadSections(sections);
    EXPECT_THAT(sections, ElementsAre("S"));
}

// Erasing a missing section creates nothing, but DeleteKey and SectionExists create the section
// they name, even though SectionExists answers false. Callers that only probe for a section still
// change what the next save writes.
TEST_F(XmlIniTest, SectionSideEffects) {
    TXMLIniFile ini(Path);
    TStrings sections;
    ini.EraseSection("Gone");
    ini.ReadSections(sections);
    EXPECT_TRUE(sections.empty());
    ini.DeleteKey("Keys", "none");
    EXPECT_FALSE(ini.SectionExists("Probe"));
    ini.ReadSections(sections);
    EXPECT_THAT(sections, ElementsAre("Keys", "Probe"));
}

TEST_F(XmlIniTest, NamesAreCaseSensitive) {
    TXMLIniFile ini(Path);
    ini.WriteString("S", "Left", "1");
    ini.WriteString("S", "left", "2");
    ini.WriteString("s", "Left", "3");
    EXPECT_EQ(ini.ReadString("S", "Left", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "left", ""), "2");
    // No key has this spelling, so the call has to leave both Left and left alone.
    ini.DeleteKey("S", "LEFT");
    TStrings keys;
    ini.ReadSection("S", keys);
    EXPECT_THAT(keys, ElementsAre("Left", "left"));
    ini.ReadSections(keys);
    EXPECT_THAT(keys, ElementsAre("S", "s"));
}

TEST_F(XmlIniTest, ReadSectionsRefusesNonElementChildren) {
    for (const char* content : {"<r><A/><!-- note --></r>", "<r><A/>text</r>", "<r><?pi x?></r>"}) {
        Dir.Write(Name, content);
        TXMLIniFile ini(Path);
        TStrings sections;
        // The inner catch checks the message and throws on, so that EXPECT_THROW still sees the
        // exception and checks its type.
        EXPECT_THROW(
            try { ini.ReadSections(sections); } catch (const EIntfCastError& error) {
                EXPECT_STREQ(error.what(), "Interface not supported");
                throw;
            },
            EIntfCastError)
            << content;
        // Only listing the sections needs every child to be an element; finding one by name does
        // not. No A has an x, so the default comes back.
        EXPECT_EQ(ini.ReadString("A", "x", "d"), "d"); // the rest still works
    }
}

TEST_F(XmlIniTest, InvalidNamesAndValuesAreRejected) {
    TXMLIniFile ini(Path);
    // The last name is the first half of a two-byte UTF-8 sequence, so names are checked for whole
    // characters too.
    for (const char* name : {"1abc", "a b", "", "-x", "a<b", "\xC3"}) {
        // An empty section name is valid, as it means the root, but an empty key is not.
        if (*name != '\0') {
            EXPECT_THROW(ini.WriteString(name, "k", "v"), EXmlError) << name;
        }
        EXPECT_THROW(ini.WriteString("S", name, "v"), EXmlError) << name;
    }
    // Reads check the name as well, because reading a missing section would create an element
    // called that.
    EXPECT_THROW(ini.ReadString("9", "k", ""), EXmlError);
    try {
        ini.WriteString("a b", "k", "v");
    } catch (const EXmlError& error) {
        EXPECT_THAT(error.what(), HasSubstr("\"a b\" is not a valid XML element name"));
    }
    // XML 1.0 has no way to hold U+0001, not even as a reference, so the value is refused on
    // writing instead of making a file that cannot be loaded.
    EXPECT_THROW(ini.WriteString("S", "k", std::string("a\x01z")), EXmlError);
    EXPECT_THROW(ini.WriteString("S", "k", "\xFF"), EXmlError);
    // Tab, carriage return and line feed have to be saved as references, since an XML parser turns
    // the bare characters in an attribute into blanks.
    ini.WriteString("S", "ns:k\xC3\xA9-1.x", "caf\xC3\xA9 <&\"> \t\r\n end");
    ini.UpdateFile();
    TXMLIniFile again(Path);
    EXPECT_EQ(again.ReadString("S", "ns:k\xC3\xA9-1.x", ""), "caf\xC3\xA9 <&\"> \t\r\n end");
}

TEST_F(XmlIniTest, ErasingTheRootFailsAndChangesNothing) {
    TXMLIniFile ini(Path);
    ini.WriteString("", "a", "1");
    ini.WriteString("S", "b", "2");
    // The empty name means the root, and a document cannot do without one. The refusal comes
    // before anything is removed, so both values are still there.
    EXPECT_THROW(ini.EraseSection(""), EXmlError);
    EXPECT_EQ(ini.ReadString("", "a", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "b", ""), "2");
}

// An empty file counts as damaged, unlike a missing one, which starts a new document. The others
// have a wrong end tag, two roots, no element at all, or a declaration that is not at the start.
TEST_F(XmlIniTest, UnparsableFileIsReportedAndLeftUntouched) {
    // A declaration is only one at the start: the parser alone would take the later one's encoding.
    for (const char* content : {"<xml-settings><S a=\"1\"></xml-settings>", "", "<a/><b/>", "garbage",
                                "<r><S a=\"\xe9\"/></r><?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                                "<!-- c --><?xml version=\"1.0\"?><r/>"}) {
        Dir.Write(Name, content);
        TXMLIniFile ini(Path);
        try {
            ini.ReadString("S", "a", "");
            ADD_FAILURE() << "no error for " << content;
        } catch (const EXmlError& error) {
            EXPECT_THAT(error.what(), HasSubstr(Path));
        }
        // Writing is refused as well; otherwise a caller that ignored the read error could save a
        // nearly empty document over the old file.
        EXPECT_THROW(ini.WriteString("S", "a", "2"), EXmlError);
        EXPECT_THROW(ini.UpdateFile(), EXmlError);
        EXPECT_EQ(Dir.Read(Name), content);
    }
}

TEST_F(XmlIniTest, UnwritableFileReportsItsName) {
    TXMLIniFile ini(Dir.File("missing-dir/settings.xml"));
    ini.WriteString("S", "a", "1");
    try {
        ini.UpdateFile();
        FAIL();
    } catch (const EXmlError& error) {
        EXPECT_THAT(error.what(), HasSubstr("missing-dir/settings.xml"));
    }
    // A failed save loses nothing in memory, so the value can still be read.
    EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
}

} // namespace
} // namespace tavik
