// The XML settings store: each section is a child element of the document's root element (the empty
// section name is the root itself), each key an attribute of it. Names compare case-sensitively. The
// document is read from the file at the first operation and written back only by UpdateFile.
#pragma once

#include "ini/IniFile.h"
#include "settings/XmlEncoding.h"

#include <pugixml.hpp>

#include <memory>
#include <string>

namespace tavik {

// Failures raise EXmlError: a file that is not well-formed XML or declares an encoding this store does
// not know while holding bytes outside ASCII (such a file is never written), an invalid
// element or attribute name, a value XML cannot hold, erasing the root, a file that cannot be written.
// ReadSections raises EIntfCastError when the root holds anything but elements.
class TXMLIniFile : public TCustomIniFile {
public:
    // Nothing is read yet: the document comes from the file, or is "<xml-settings />", at the first need.
    explicit TXMLIniFile(const std::string& FileName);
    ~TXMLIniFile() override;

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) override;
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
    void ReadSection(const std::string& Section, TStrings& Strings) override;
    void ReadSections(TStrings& Strings) override;
    using TCustomIniFile::ReadSections;
    void ReadSectionValues(const std::string& Section, TStrings& Strings) override;
    void EraseSection(const std::string& Section) override;
    void DeleteKey(const std::string& Section, const std::string& Ident) override;
    // Writes the whole document in the encoding the file was read in: UTF-8, or the 8-bit set its
    // declaration names (windows-1252, ISO-8859-1; ASCII for a set this store does not know), a value's
    // character the set lacks as a character reference. A section or key name the set cannot hold turns
    // the file to UTF-8. The object stays usable.
    void UpdateFile() override;

private:
    pugi::xml_document& GetDocument();
    pugi::xml_node GetRoot();
    // The first child element named Section (created at the end of the root when missing).
    pugi::xml_node GetSection(const std::string& Section);

    std::unique_ptr<pugi::xml_document> FDocument;
    pugi::xml_node FRoot;
    xml::TCharset FCharset = xml::TCharset::Utf8;
};

} // namespace tavik
