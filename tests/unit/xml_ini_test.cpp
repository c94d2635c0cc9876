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
        ini.WriteInteger("TfrmUpdater", "Left", 120); // rewritten in place
        ini.UpdateFile();
    }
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

TEST_F(XmlIniTest, DeclarationIsRewrittenSoTheSavedFileReadsBackAsUtf8) {
    // The parser finds "encoding=" inside the odd attribute's name and reads the file as Latin-1.
    Dir.Write(Name, "<?xml version=\"1.0\" \xfc"
                    "encoding=\"ISO-8859-1\"?>\n<r><s k=\"\xe9\"/></r>");
    for (int round = 0; round < 2; ++round) {
        TXMLIniFile ini(Path);
        EXPECT_EQ(ini.ReadString("s", "k", ""), "\xc3\xa9") << round;
        ini.UpdateFile();
    }
    EXPECT_THAT(Dir.Read(Name), HasSubstr("<?xml version=\"1.0\"?>"));
}

TEST_F(XmlIniTest, EmptyValueIsNotAMissingKey) {
    TXMLIniFile ini(Path);
    ini.WriteString("S", "empty", "");
    EXPECT_EQ(ini.ReadString("S", "empty", "dflt"), "");
    EXPECT_EQ(ini.ReadString("S", "missing", "dflt"), "dflt");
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
    ini.WriteString("S", "a", "9");
    ini.EraseSection("S");
    EXPECT_EQ(ini.ReadString("S", "a", ""), "2");
    ini.ReadSections(sections);
    EXPECT_THAT(sections, ElementsAre("S"));
}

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
        EXPECT_THROW(
            try { ini.ReadSections(sections); } catch (const EIntfCastError& error) {
                EXPECT_STREQ(error.what(), "Interface not supported");
                throw;
            },
            EIntfCastError)
            << content;
        EXPECT_EQ(ini.ReadString("A", "x", "d"), "d"); // the rest still works
    }
}

TEST_F(XmlIniTest, InvalidNamesAndValuesAreRejected) {
    TXMLIniFile ini(Path);
    for (const char* name : {"1abc", "a b", "", "-x", "a<b", "\xC3"}) {
        if (*name != '\0') {
            EXPECT_THROW(ini.WriteString(name, "k", "v"), EXmlError) << name;
        }
        EXPECT_THROW(ini.WriteString("S", name, "v"), EXmlError) << name;
    }
    EXPECT_THROW(ini.ReadString("9", "k", ""), EXmlError);
    try {
        ini.WriteString("a b", "k", "v");
    } catch (const EXmlError& error) {
        EXPECT_THAT(error.what(), HasSubstr("\"a b\" is not a valid XML element name"));
    }
    EXPECT_THROW(ini.WriteString("S", "k", std::string("a\x01z")), EXmlError);
    EXPECT_THROW(ini.WriteString("S", "k", "\xFF"), EXmlError);
    ini.WriteString("S", "ns:k\xC3\xA9-1.x", "caf\xC3\xA9 <&\"> \t\r\n end");
    ini.UpdateFile();
    TXMLIniFile again(Path);
    EXPECT_EQ(again.ReadString("S", "ns:k\xC3\xA9-1.x", ""), "caf\xC3\xA9 <&\"> \t\r\n end");
}

TEST_F(XmlIniTest, ErasingTheRootFailsAndChangesNothing) {
    TXMLIniFile ini(Path);
    ini.WriteString("", "a", "1");
    ini.WriteString("S", "b", "2");
    EXPECT_THROW(ini.EraseSection(""), EXmlError);
    EXPECT_EQ(ini.ReadString("", "a", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "b", ""), "2");
}

TEST_F(XmlIniTest, UnparsableFileIsReportedAndLeftUntouched) {
    for (const char* content : {"<xml-settings><S a=\"1\"></xml-settings>", "", "<a/><b/>", "garbage"}) {
        Dir.Write(Name, content);
        TXMLIniFile ini(Path);
        try {
            ini.ReadString("S", "a", "");
            ADD_FAILURE() << "no error for " << content;
        } catch (const EXmlError& error) {
            EXPECT_THAT(error.what(), HasSubstr(Path));
        }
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
    EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
}

} // namespace
} // namespace tavik
