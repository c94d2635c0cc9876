// The portable version reader against the Windows version API's recorded answers, on every image of the
// generated table (win32/version_api_agreement_test.cpp asks the API itself).
#include "common/PeTable.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace tavik {
namespace {

TEST(VersionTable, PortableReaderGivesTheApisAnswers) {
    const std::map<std::string, std::string> answers = test::PeTableAnswers();
    int versions = 0, images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TAVIK_PE_TABLE_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name == ".made")
            continue;
        ++images;
        const auto answer = answers.find(name);
        ASSERT_NE(answer, answers.end()) << name << " has no recorded answer";
        const std::string version = ImageFileVersion(test::TMemoryImage(entry.path().string()));
        if (answer->second == "-")
            EXPECT_TRUE(version.empty() || std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)")))
                << name;
        else
            EXPECT_EQ(version, answer->second) << name;
        versions += answer->second == "-" || answer->second.empty() ? 0 : 1;
    }
    EXPECT_EQ(images, static_cast<int>(answers.size()));
    EXPECT_GT(versions, 20);
}

} // namespace
} // namespace tavik
