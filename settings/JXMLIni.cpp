#include "settings/JXMLIni.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "settings/XmlEncoding.h"
#include "settings/XmlNames.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <sstream>

namespace tavik {
namespace {

const char* const NewDocument = "<xml-settings />";

// The DOM would keep a file with several roots or loose text; such a file is no settings document.
bool IsSingleRootDocument(const pugi::xml_document& document) {
    int elements = 0;
    for (pugi::xml_node node : document.children()) {
        if (node.type() == pugi::node_element)
            ++elements;
        else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            return false;
    }
    return elements == 1;
}

// The parser takes "<?xml ...?>" among the top-level nodes for a declaration wherever it stands; XML has
// one at the start only, and a save would put one of its own in front of a later one.
bool DeclarationOnlyAtStart(const pugi::xml_document& document) {
    for (pugi::xml_node node = document.first_child().next_sibling(); node; node = node.next_sibling())
        if (node.type() == pugi::node_declaration)
            return false;
    return true;
}

// The declaration keeps only its own fields, with plain values: the parser takes the encoding from the
// first "encoding=" anywhere in it (inside another attribute's name or value too), and a saved file
// must read back in the encoding it is written in. Encoding is the name to write, or "" for none.
void PlainDeclaration(pugi::xml_node declaration, const std::string& encoding) {
    const std::string standalone = declaration.attribute("standalone").value();
    while (pugi::xml_attribute attribute = declaration.first_attribute())
        declaration.remove_attribute(attribute);
    declaration.append_attribute("version").set_value("1.0");
    if (!encoding.empty())
        declaration.append_attribute("encoding").set_value(encoding.c_str());
    if (standalone == "yes" || standalone == "no")
        declaration.append_attribute("standalone").set_value(standalone.c_str());
}

pugi::xml_node Declaration(const pugi::xml_document& document) {
    for (pugi::xml_node node : document.children())
        if (node.type() == pugi::node_declaration)
            return node;
    return {};
}

// An encoding name as XML writes one ("windows-1252"); anything else is not written back.
bool IsPlainEncodingName(const std::string& name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return !name.empty() && letter(name[0]) && std::all_of(name.begin(), name.end(), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

// The name the declaration of a saved file gives: a document held as UTF-8 is written as UTF-8.
std::string EncodingToWrite(const std::string& declared, bool hasDeclared, xml::TCharset charset) {
    if (charset == xml::TCharset::Utf8)
        return hasDeclared ? "UTF-8" : "";
    if (IsPlainEncodingName(declared) && xml::CharsetOfName(declared) == charset)
        return declared;
    return charset == xml::TCharset::Windows1252 ? "windows-1252"
           : charset == xml::TCharset::Latin1    ? "ISO-8859-1"
                                                 : "US-ASCII";
}

// Through the platform's read, which lets another program's save rename a new version over the file
// meanwhile (on Windows a plain stream would stop that rename).
std::string ReadFileBytes(const std::string& fileName) {
    try {
        return ReadWholeFile(fileName);
    } catch (const EFOpenError& error) {
        throw EXmlError("Settings file \"" + fileName + "\" cannot be read: " + error.what());
    }
}

std::unique_ptr<pugi::xml_document> Parse(const std::string& fileName, const std::string& text,
                                          pugi::xml_encoding encoding, pugi::xml_encoding* found = nullptr) {
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result =
        document->load_buffer(text.data(), text.size(), pugi::parse_full, encoding);
    if (!result)
        throw EXmlError("Settings file \"" + fileName + "\" cannot be read: " + result.description() +
                        " at offset " + std::to_string(result.offset));
    if (found != nullptr)
        *found = result.encoding;
    return document;
}

// True when ok holds for every node of the document, in document order.
template <class F> bool EveryNode(const pugi::xml_document& document, F&& ok) {
    pugi::xml_node node = document.first_child();
    while (node) {
        if (!ok(node))
            return false;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling())
            node = node.parent();
        if (node)
            node = node.next_sibling();
    }
    return true;
}

bool IsUtf8(std::string_view text) {
    char32_t c = 0;
    for (std::size_t pos = 0; pos < text.size();)
        if (!xml::NextCodePoint(text, pos, c))
            return false;
    return true;
}

// A file in an 8-bit set reads as UTF-8 but for a character reference to no Unicode character (beyond
// U+10FFFF, a surrogate): the parser makes up bytes for it that the set cannot write back.
bool ValuesAreUtf8(const pugi::xml_document& document) {
    return EveryNode(document, [](pugi::xml_node node) {
        if (node.type() == pugi::node_pcdata)
            return IsUtf8(node.value());
        for (pugi::xml_attribute attribute : node.attributes())
            if (!IsUtf8(attribute.value()))
                return false;
        return true;
    });
}

struct TLoadedDocument {
    std::unique_ptr<pugi::xml_document> Document;
    xml::TCharset Charset; // the set the file is written back in
};

// The parser reads UTF-16 and UTF-32 files itself; a file in bytes of ASCII's kind is read in the
// encoding its declaration names, which the parser would mostly take for UTF-8.
TLoadedDocument LoadFile(const std::string& fileName) {
    const std::string bytes = ReadFileBytes(fileName);
    pugi::xml_encoding found = pugi::encoding_auto;
    TLoadedDocument loaded{Parse(fileName, bytes, pugi::encoding_auto, &found), xml::TCharset::Utf8};
    if (!DeclarationOnlyAtStart(*loaded.Document))
        throw EXmlError("Settings file \"" + fileName +
                        "\" cannot be read: its XML declaration is not at the start");
    const pugi::xml_attribute declared = Declaration(*loaded.Document).attribute("encoding");
    const bool asciiKind = found == pugi::encoding_utf8 || found == pugi::encoding_latin1;
    if (asciiKind && bytes.rfind("\xEF\xBB\xBF", 0) != 0)
        loaded.Charset = xml::CharsetOfName(declared.value());
    if (loaded.Charset != xml::TCharset::Utf8) {
        const std::optional<std::string> text = xml::DecodeToUtf8(bytes, loaded.Charset);
        if (!text)
            throw EXmlError("Settings file \"" + fileName + "\" cannot be read: its encoding \"" +
                            declared.value() + "\" is not supported");
        loaded.Document = Parse(fileName, *text, pugi::encoding_utf8);
    } else if (found == pugi::encoding_latin1) {
        loaded.Document =
            Parse(fileName, bytes, pugi::encoding_utf8); // a guess the declaration does not make
    }
    if (!IsSingleRootDocument(*loaded.Document))
        throw EXmlError("Settings file \"" + fileName +
                        "\" cannot be read: it must hold exactly one root element");
    if (loaded.Charset != xml::TCharset::Utf8 && !ValuesAreUtf8(*loaded.Document))
        throw EXmlError("Settings file \"" + fileName +
                        "\" cannot be read: a character reference names no Unicode character");
    if (pugi::xml_node declaration = Declaration(*loaded.Document)) {
        const pugi::xml_attribute encoding = declaration.attribute("encoding");
        PlainDeclaration(declaration, EncodingToWrite(encoding.value(), encoding, loaded.Charset));
    }
    return loaded;
}

// True when every element and attribute name can be written in Charset; a character it lacks can be
// written as a reference in values only.
bool NamesFit(const pugi::xml_document& document, xml::TCharset charset) {
    return EveryNode(document, [&](pugi::xml_node node) {
        if (node.type() != pugi::node_element)
            return true;
        if (!xml::FitsCharset(node.name(), charset))
            return false;
        for (pugi::xml_attribute attribute : node.attributes())
            if (!xml::FitsCharset(attribute.name(), charset))
                return false;
        return true;
    });
}

} // namespace

TXMLIniFile::TXMLIniFile(const std::string& FileName) : TCustomIniFile(FileName) {}

TXMLIniFile::~TXMLIniFile() = default;

pugi::xml_document& TXMLIniFile::GetDocument() {
    if (FDocument)
        return *FDocument;
    if (FileExists(FileName())) {
        TLoadedDocument loaded = LoadFile(FileName());
        FDocument = std::move(loaded.Document);
        FCharset = loaded.Charset;
    } else {
        auto document = std::make_unique<pugi::xml_document>();
        document->load_string(NewDocument);
        FDocument = std::move(document);
    }
    return *FDocument;
}

pugi::xml_node TXMLIniFile::GetRoot() {
    if (!FRoot)
        FRoot = GetDocument().document_element();
    return FRoot;
}

pugi::xml_node TXMLIniFile::GetSection(const std::string& Section) {
    pugi::xml_node root = GetRoot();
    if (Section.empty())
        return root;
    for (pugi::xml_node child : root.children())
        if (child.type() == pugi::node_element && Section == child.name())
            return child;
    if (!xml::IsValidName(Section))
        throw EXmlError("\"" + Section + "\" is not a valid XML element name");
    return root.append_child(Section.c_str());
}

std::string TXMLIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) {
    const pugi::xml_attribute attribute = GetSection(Section).attribute(Ident.c_str());
    return attribute ? attribute.value() : Default;
}

void TXMLIniFile::WriteString(const std::string& Section, const std::string& Ident,
                              const std::string& Value) {
    pugi::xml_node section = GetSection(Section);
    pugi::xml_attribute attribute = section.attribute(Ident.c_str());
    if (!attribute && !xml::IsValidName(Ident))
        throw EXmlError("\"" + Ident + "\" is not a valid XML attribute name");
    if (!xml::IsValidText(Value))
        throw EXmlError("The value of \"" + Ident + "\" holds characters an XML file cannot store");
    if (!attribute)
        attribute = section.append_attribute(Ident.c_str());
    attribute.set_value(Value.c_str());
}

void TXMLIniFile::ReadSection(const std::string& Section, TStrings& Strings) {
    Strings.clear();
    for (pugi::xml_attribute attribute : GetSection(Section).attributes())
        Strings.emplace_back(attribute.name());
}

void TXMLIniFile::ReadSections(TStrings& Strings) {
    Strings.clear();
    for (pugi::xml_node child : GetRoot().children()) {
        if (child.type() != pugi::node_element)
            throw EIntfCastError("Interface not supported");
        Strings.emplace_back(child.name());
    }
}

void TXMLIniFile::ReadSectionValues(const std::string& Section, TStrings& Strings) {
    Strings.clear();
    for (pugi::xml_attribute attribute : GetSection(Section).attributes())
        Strings.push_back(std::string(attribute.name()) + "=" + attribute.value());
}

void TXMLIniFile::EraseSection(const std::string& Section) {
    if (Section.empty()) {
        GetRoot(); // an unreadable file reports itself first
        throw EXmlError("The root element of a settings document cannot be removed");
    }
    pugi::xml_node section = GetSection(Section);
    GetRoot().remove_child(section);
}

void TXMLIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
    GetSection(Section).remove_attribute(Ident.c_str());
}

void TXMLIniFile::UpdateFile() {
    pugi::xml_document& document = GetDocument();
    if (FCharset != xml::TCharset::Utf8 && !NamesFit(document, FCharset)) {
        // A name the file's set cannot hold: the file goes over to UTF-8, which holds everything.
        FCharset = xml::TCharset::Utf8;
        if (pugi::xml_node declaration = Declaration(document))
            PlainDeclaration(declaration, "UTF-8");
    }
    std::ostringstream text;
    document.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    try {
        WriteWholeFileAtomically(FileName(), FCharset == xml::TCharset::Utf8
                                                 ? text.str()
                                                 : xml::EncodeFromUtf8(text.str(), FCharset));
    } catch (const EFCreateError& error) {
        throw EXmlError(error.what()); // "Cannot create file "<name>". <reason>"
    }
}

} // namespace tavik
