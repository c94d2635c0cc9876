// The abstract settings store: sections of named string values. Typed reads and writes go through
// ReadString/WriteString unless a store overrides them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

using TStrings = std::vector<std::string>;

// Integer text as the stores read it: optional leading blanks, optional sign, then decimal digits
// (signed 32-bit range) or "$", "x", "0x" and hexadecimal digits (a 32-bit pattern). Nothing may follow.
bool TryStrToInt(const std::string& text, int32_t& value);
// The same grammar with decimal numbers in the signed 64-bit range; hexadecimal ones stay 32-bit patterns.
bool TryStrToInt64(const std::string& text, int64_t& value);

// As TryStrToInt; throws EConvertError "'%s' is not a valid integer value" when the text does not convert.
int32_t StrToInt(const std::string& text);

class TCustomIniFile {
public:
    explicit TCustomIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    virtual std::string ReadString(const std::string& Section, const std::string& Ident,
                                   const std::string& Default) = 0;
    virtual void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) = 0;
    virtual int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default);
    virtual void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
    virtual bool ReadBool(const std::string& Section, const std::string& Ident, bool Default);
    virtual void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
    virtual std::string ReadBinaryStream(const std::string& Section, const std::string& Name);
    virtual double ReadDate(const std::string& Section, const std::string& Name, double Default);
    virtual double ReadDateTime(const std::string& Section, const std::string& Name, double Default);
    virtual double ReadFloat(const std::string& Section, const std::string& Name, double Default);
    virtual double ReadTime(const std::string& Section, const std::string& Name, double Default);
    virtual void WriteBinaryStream(const std::string& Section, const std::string& Name, const std::string& Value);
    virtual void WriteDate(const std::string& Section, const std::string& Name, double Value);
    virtual void WriteDateTime(const std::string& Section, const std::string& Name, double Value);
    virtual void WriteFloat(const std::string& Section, const std::string& Name, double Value);
    virtual void WriteTime(const std::string& Section, const std::string& Name, double Value);
    virtual void ReadSection(const std::string& Section, TStrings& Strings) = 0;
    virtual void ReadSections(TStrings& Strings) = 0;
    virtual void ReadSections(const std::string& Section, TStrings& Strings);
    virtual void ReadSectionValues(const std::string& Section, TStrings& Strings) = 0;
    virtual void EraseSection(const std::string& Section) = 0;
    virtual void DeleteKey(const std::string& Section, const std::string& Ident) = 0;
    virtual void UpdateFile() = 0;
    virtual bool ValueExists(const std::string& Section, const std::string& Ident);

    bool SectionExists(const std::string& Section);

private:
    std::string FFileName;
};

} // namespace tavik
