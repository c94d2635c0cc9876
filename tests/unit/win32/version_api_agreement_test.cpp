// The portable version reader and the Windows version API, side by side on every image of the
// generated table; the recorded answers must still be the API's.
#include "common/PeTable.h"
#include "platform/VersionResource.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(VersionApiAgreement, PortableReaderAgreesWithTheApi) {
    int compared = 0;
    for (const auto& [name, answer] : test::PeTableAnswers()) {
        if (answer == "-")
            continue; // the API reads past the image there, or faults
        const std::string path = test::PeTablePath(name);
        const std::string api = ReadFileVersion(path);
        EXPECT_EQ(ImageFileVersion(test::TMemoryImage(path), GetUserDefaultLangID()), api) << name;
        EXPECT_EQ(api, answer) << name;
        ++compared;
    }
    EXPECT_GT(compared, 90);
}

} // namespace
} // namespace tavik
