// Rules on names the platform applies: the temporary names of a replacement that a later run removes,
// and the title made from the executable's name.
#include "platform/PartNames.h"
#include "platform/TextCase.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(PartNames, OnlyTheTemporariesOfTheSameFileMatch) {
    const struct {
        const char* Entry;
        bool Matches;
    } rows[] = {
        {"client.exe.part-1", true},           {"client.exe.part-123456789", true},
        {"client.exe.part-1234567890", false}, // more digits than a temporary gets
        {"client.exe.part-", false},           {"client.exe.part-12a", false},
        {"client.exe.part-12.gz", false},      {"client.exe", false},
        {"client.exe.gz.part-5", false}, // another file's temporary
        {"Client.exe.part-5", false},    // the name exactly as the target's
        {"xclient.exe.part-5", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsPartNameOf(row.Entry, "client.exe"), row.Matches) << row.Entry;
}

TEST(TitleCase, EveryLetterAfterTheFirstIsLoweredInAnyScript) {
    const struct {
        const char* Name;
        const char* Title;
    } rows[] = {
        {"TAVIKPATCH", "Tavikpatch"},
        {"TavikPatch", "Tavikpatch"},
        {"M\xC3\x89GAPATCH", "M\xC3\xA9gapatch"}, // MÉGAPATCH
        {"\xC3\x89TAPE", "\xC3\x89tape"},         // a capital first letter stays
        {"\xCE\x9C\xCE\x95\xCE\x93\xCE\x91", "\xCE\x9C\xCE\xB5\xCE\xB3\xCE\xB1"}, // ΜΕΓΑ
        {"\xD0\x9F\xD0\x90\xD0\xA2\xD0\xA7", "\xD0\x9F\xD0\xB0\xD1\x82\xD1\x87"}, // ПАТЧ
        {"\xE6\x9B\xB4\xE6\x96\xB0UP", "\xE6\x9B\xB4\xE6\x96\xB0up"},             // 更新UP
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LowerCaseAfterFirst(row.Name), row.Title) << row.Name;
}

} // namespace
} // namespace tavik
