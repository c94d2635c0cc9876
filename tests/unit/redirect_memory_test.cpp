// The permanent redirects remembered for a run: which ones make a rule, and where later URLs go.
#include "net/RedirectMemory.h"

#include <gtest/gtest.h>

using namespace tavik;

namespace {

const std::string Origin = "http://origin.example/tavik/files/";
const std::string Cdn = "https://cdn.example/game/";
const std::string Hash(64, 'a'), Other(64, 'b');

TEST(RedirectMemory, AFolderGoesWhereItsFirstFileWasSentWhenTheNamesAgree) {
    struct TCase {
        std::string From, To, Asked, Expected;
    };
    const TCase cases[] = {
        // The folder and what lies below it go straight on; its parent and its neighbours do not.
        {Origin + "a.bin", Cdn + "a.bin", Origin + "b.bin", Cdn + "b.bin"},
        {Origin + "a.bin", Cdn + "a.bin", Origin + "d0/c.bin", Cdn + "d0/c.bin"},
        {Origin + "a.bin", Cdn + "a.bin", "http://origin.example/tavik/beta/tavikversions.ini", ""},
        {Origin + "a.bin", Cdn + "a.bin", "http://origin.example/tavik/filesX/b.bin", ""},
        {Origin + "d0/a.bin", Cdn + "x/a.bin", Origin + "d0/b.bin", Cdn + "x/b.bin"},
        {Origin + "d0/a.bin", Cdn + "x/a.bin", Origin + "d1/b.bin", ""},
        // A release's content folders (named by the file's SHA-256): their parent goes straight on too,
        // and only when the target keeps the same content folder.
        {Origin + "d0/" + Hash + "/a.bin", Cdn + "d0/" + Hash + "/a.bin", Origin + "d0/" + Other + "/b.bin",
         Cdn + "d0/" + Other + "/b.bin"},
        {Origin + "d0/" + Hash + "/a.bin", Cdn + "d0/" + Hash + "/a.bin", Origin + "d1/" + Other + "/b.bin",
         ""},
        {Origin + Hash + "/a.bin", Cdn + Other + "/a.bin", Origin + Other + "/b.bin", ""},
        // A target of another name (a store of hashed names) or with a query (a signed token) is one
        // file's own; so is a query on the file asked for.
        {Origin + "a.bin", Cdn + "5f3e.bin", Origin + "b.bin", ""},
        {Origin + "a.bin", Cdn + "a.bin?token=1", Origin + "b.bin", ""},
        {Origin + "a.bin?v=1", Cdn + "a.bin?v=1", Origin + "b.bin", ""},
        {Origin + "a.bin", Cdn + "a.bin", Origin + "b.bin?v=2", ""},
        // No folder to go by.
        {"http://origin.example", "https://cdn.example", "http://origin.example", ""},
        {Origin, Cdn, Origin + "b.bin", ""},
    };
    for (const TCase& c : cases) {
        TRedirectMemory memory;
        memory.Learn(c.From, c.To);
        EXPECT_EQ(memory.Target(c.Asked), c.Expected) << c.From << " -> " << c.To << ", " << c.Asked;
    }
}

TEST(RedirectMemory, TheLongestFolderDecidesALaterRedirectReplacesAndAForgottenOneAsksAgain) {
    TRedirectMemory memory;
    memory.Learn(Origin + "a.bin", Cdn + "a.bin");
    memory.Learn(Origin + "d0/a.bin", "https://other.example/d0/a.bin");
    EXPECT_EQ(memory.Target(Origin + "d0/b.bin"), "https://other.example/d0/b.bin");
    EXPECT_EQ(memory.Target(Origin + "d1/b.bin"), Cdn + "d1/b.bin");
    memory.Learn(Origin + "b.bin", "https://third.example/b.bin");
    EXPECT_EQ(memory.Target(Origin + "c.bin"), "https://third.example/c.bin");
    memory.Forget(Origin + "d0/b.bin");
    EXPECT_EQ(memory.Target(Origin + "d0/b.bin"), "https://third.example/d0/b.bin");
    memory.Forget(Origin + "c.bin");
    EXPECT_EQ(memory.Target(Origin + "c.bin"), "");
}

TEST(RedirectMemory, HoldsABoundedNumberOfFolders) {
    TRedirectMemory memory;
    for (std::size_t i = 0; i <= TRedirectMemory::Capacity; ++i)
        memory.Learn(Origin + std::to_string(i) + "/a.bin", Cdn + std::to_string(i) + "/a.bin");
    const std::string last = std::to_string(TRedirectMemory::Capacity);
    EXPECT_EQ(memory.Target(Origin + "0/b.bin"), Cdn + "0/b.bin");
    EXPECT_EQ(memory.Target(Origin + last + "/b.bin"), "");
}

} // namespace
