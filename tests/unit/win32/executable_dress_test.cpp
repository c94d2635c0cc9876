// What the system shows of the players' executables: TavikPatch.exe's icon at every size the shell and the
// taskbar ask for, and the publisher's names in the version blocks (the build settings this test was built
// with).
#include "platform/win32/WideText.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace tavik {
namespace {

#pragma pack(push, 2)
// Reads the resources of the built executables without starting them. The icon test walks the icon
// group by hand through this entry layout to collect the sizes on offer, then lets LoadImageW
// choose each size from the same group and measures the bitmap it gets. The version test compares
// the strings in both executables' version blocks with the build settings. Packing to two bytes
// makes the struct 14 bytes long, the stride of the walk; default alignment would pad it to 16.
struct TIconDirectoryEntry {
    BYTE Width, Height, Colours, Reserved;
    WORD Planes, BitCount;
    DWORD Size;
    WORD Id;
};
#pragma pack(pop)

TEST(ExecutableDress, TheIconHoldsEverySizeTheShellAsksFor) {
    HMODULE image = LoadLibraryExW(WidePath(TAVIK_PATCH_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    HRSRC found = FindResourceW(image, L"MAINICON", MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(found, nullptr);
    // The pointer leads into the loaded module, so it needs no freeing but is valid only until
    // FreeLibrary.
    const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(image, found)));
    const WORD count = *reinterpret_cast<const WORD*>(group + 4);
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        // Entries follow a 6-byte header whose last word is the count, so entry 2 starts at 6 + 2
        // * 14 = 34.
        const auto* entry = reinterpret_cast<const TIconDirectoryEntry*>(group + 6 + i * 14);
        EXPECT_EQ(entry->Width, entry->Height);
        EXPECT_EQ(entry->BitCount, 32);
        // Width is a single byte and cannot hold 256; the icon format stores that size as 0.
        sizes.insert(entry->Width == 0 ? 256 : entry->Width);
    }
    // Comparing whole sets also fails on an extra size, not just on a missing one.
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
    // The system itself picks each size from the group.
    for (const int size : {16, 24, 32, 48, 256}) {
        HICON icon = static_cast<HICON>(LoadImageW(image, L"MAINICON", IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        // GetIconInfo creates both bitmaps for the caller, and DestroyIcon does not free them.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    FreeLibrary(image);
}

// Both players' executables carry the same names; each describes itself.
TEST(ExecutableDress, TheVersionBlocksNameThePublisher) {
    const struct {
        const char* Path;
        const char* FileName;
        const char* Description;
    } executables[] = {
        {TAVIK_PATCH_EXE, "TavikPatch.exe", TAVIK_FILE_DESCRIPTION},
        {TAVIK_UNPACK_EXE, "TavikUnpack.exe", TAVIK_UNPACK_FILE_DESCRIPTION},
    };
    for (const auto& executable : executables) {
        const std::wstring path = WidePath(executable.Path);
        DWORD handle = 0;
        // The size is 0 when there is no version block, which leaves the vector empty for the
        // check below.
        std::vector<BYTE> block(GetFileVersionInfoSizeW(path.c_str(), &handle));
        ASSERT_FALSE(block.empty()) << executable.FileName;
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
        const struct {
            const wchar_t* Name;
            const char* Value;
        } rows[] = {
            {L"CompanyName", TAVIK_COMPANY_NAME},         {L"ProductName", TAVIK_PRODUCT_NAME},
            {L"FileDescription", executable.Description}, {L"LegalCopyright", TAVIK_LEGAL_COPYRIGHT},
            {L"OriginalFilename", executable.FileName},
        };
        for (const auto& row : rows) {
            void* value = nullptr;
            UINT length = 0;
            const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + row.Name;
            ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), &value, &length))
                << executable.FileName << " " << Utf8(row.Name);
            // The value points into block, which therefore has to outlive the comparison.
            EXPECT_EQ(Utf8(static_cast<const wchar_t*>(value)), row.Value)
                << executable.FileName << " " << Utf8(row.Name);
        }
    }
}

} // namespace
} // namespace tavik
