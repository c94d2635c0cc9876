#include "settings/JXMLIni.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "settings/XmlNames.h"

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

// The text is held and saved as UTF-8, whatever the file declared. The parser takes the encoding from
// the first "encoding=" anywhere in the declaration (inside another attribute's name or value too), so
// the declaration keeps only its own fields with plain values, or a saved file would read back garbled.
void PlainDeclaration(pugi::xml_node declaration) {
    const bool encoding = declaration.attribute("encoding");
    const std::string standalone = declaration.attribute("standalone").value();
    while (pugi::xml_attribute attribute = declaration.first_attribute())
        declaration.remove_attribute(attribute);
    declaration.append_attribute("version").set_value("1.0");
    if (encoding)
        declaration.append_attribute("encoding").set_value("UTF-8");
    if (standalone == "yes" || standalone == "no")
        declaration.append_attribute("standalone").set_value(standalone.c_str());
}

std::unique_ptr<pugi::xml_document> LoadFile(const std::string& fileName) {
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = document->load_file(NativePath(fileName).c_str(), pugi::parse_full);
    if (!result)
        throw EXmlError("Settings file \"" + fileName + "\" cannot be read: " + result.description() +
                        " at offset " + std::to_string(result.offset));
    if (!IsSingleRootDocument(*document))
        throw EXmlError("Settings file \"" + fileName +
                        "\" cannot be read: it must hold exactly one root element");
    for (pugi::xml_node node : document->children())
        if (node.type() == pugi::node_declaration)
            PlainDeclaration(node);
    return document;
}

} // namespace

TXMLIniFile::TXMLIniFile(const std::string& FileName) : TCustomIniFile(FileName) {}

TXMLIniFile::~TXMLIniFile() = default;

pugi::xml_document& TXMLIniFile::GetDocument() {
    if (FDocument)
        return *FDocument;
    if (FileExists(FileName())) {
        FDocument = LoadFile(FileName());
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
    std::ostringstream text;
    GetDocument().save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    try {
        WriteWholeFile(FileName(), text.str());
    } catch (const EFCreateError& error) {
        throw EXmlError(error.what()); // "Cannot create file "<name>". <reason>"
    }
}

} // namespace tavik
