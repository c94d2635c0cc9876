// A small JSON writer for the launcher mode's output: objects and arrays built member by member, printed
// on one line. Strings are bytes meant as UTF-8; a byte that belongs to no valid sequence is written as
// U+FFFD, so the text always parses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik {

class TJsonArray;

class TJsonObject {
public:
    TJsonObject& String(std::string_view name, std::string_view value);
    TJsonObject& Number(std::string_view name, int64_t value);
    TJsonObject& Number(std::string_view name, uint64_t value);
    TJsonObject& Bool(std::string_view name, bool value);
    TJsonObject& Object(std::string_view name, const TJsonObject& value);
    TJsonObject& Array(std::string_view name, const TJsonArray& value);
    // "{...}"
    std::string Text() const { return "{" + FMembers + "}"; }

private:
    void Name(std::string_view name);
    std::string FMembers;
};

class TJsonArray {
public:
    TJsonArray& String(std::string_view value);
    TJsonArray& Object(const TJsonObject& value);
    bool Empty() const { return FItems.empty(); }
    // "[...]"
    std::string Text() const { return "[" + FItems + "]"; }

private:
    void Next();
    std::string FItems;
};

// value as a JSON string literal, quotes included.
std::string JsonString(std::string_view value);

} // namespace tavik
