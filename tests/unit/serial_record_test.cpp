// The record of accepted manifest serials: the text the program writes reads back, anything else is
// damage with the line where it shows, and raising a serial never lowers it or drops another URL's.
#include "common/ConfigHome.h"
#include "platform/Errors.h"
#include "signing/SerialRecord.h"
#include "signing/Sha256.h"
#include "signing/TrustErrors.h"

#include <gtest/gtest.h>

using namespace tavik;
using tavik::test::TConfigHome;

namespace {

// The second URL contains a blank, so a line has to be split at its first blank only. It also
// comes first in the written text, which is ordered by URL and not as listed here.
const TSerials Two = {{"http://h/tavik/beta/tavikversions.ini", 8}, {"http://h/a b.ini", 18446744073709551u}};

TEST(SerialRecord, WhatIsWrittenReadsBack) {
    for (const TSerials& serials : {TSerials{}, Two}) {
        std::size_t line = 0;
        EXPECT_EQ(ParseSerialRecord(FormatSerialRecord(serials), line), serials);
    }
    const std::string text = FormatSerialRecord(Two);
    // Only the part before the digest line is compared as text; the digest itself is covered by
    // the reading back above.
    EXPECT_EQ(text.substr(0, text.find("sha256 ")),
              "TavikPatch manifest serials\n18446744073709551 http://h/a b.ini\n"
              "8 http://h/tavik/beta/tavikversions.ini\n");
    // A line feed inside a URL would split its record line in two, and an empty URL would give a
    // line the parser refuses. Writing throws instead of producing a record that cannot be read
    // back.
    EXPECT_THROW(FormatSerialRecord({{"http://h/\nx", 1}}), Exception);
    EXPECT_THROW(FormatSerialRecord({{"", 1}}), Exception);
}

TEST(SerialRecord, DamageShowsWithItsLine) {
    const std::string good = FormatSerialRecord(Two);
    const std::string body = good.substr(0, good.find("sha256 "));
    // Puts the right digest under any text. Without it a malformed line would be refused for its
    // digest, and the rule about the line itself would go untested.
    auto sealed = [](const std::string& text) { return text + "sha256 " + ToHex(Sha256(text)) + "\n"; };
    const struct {
        const char* name;
        std::string text;
        std::size_t line;
    } cases[] = {
        {"empty", "", 1},
        {"other header", sealed("TavikPatch manifest serial\n"), 1},
        {"CR LF", sealed("TavikPatch manifest serials\r\n"), 1},
        {"a line appended", good + "8 http://h/x\n", 5},
        {"a blank line appended", good + "\n", 5},
        {"no line end at the end", good.substr(0, good.size() - 1), 4},
        {"cut before the digest", body, 4},
        {"a digit changed", std::string(good).replace(good.find("\n8 ") + 1, 1, "7"), 4},
        {"sealed again, serial not decimal", sealed("TavikPatch manifest serials\n0x8 http://h/\n"), 2},
        {"sealed again, no URL", sealed("TavikPatch manifest serials\n8 \n"), 2},
        {"sealed again, one URL twice", sealed("TavikPatch manifest serials\n8 http://h/\n9 http://h/\n"), 3},
        {"sealed again, 20 digits", sealed("TavikPatch manifest serials\n18446744073709551615 http://h/\n"),
         2},
        {"digest in capitals",
         body + "sha256 " +
             [&] {
                 // Capitals are put into the digest alone, with the body untouched. This is the
                 // one case expected to parse: hex digits count in either case.
                 std::string hex = ToHex(Sha256(body));
                 for (char& c : hex)
                     c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 return hex;
             }() +
             "\n",
         0},
    };
    for (const auto& c : cases) {
        std::size_t line = 0;
        const auto parsed = ParseSerialRecord(c.text, line);
        if (c.line == 0) {
            EXPECT_TRUE(parsed) << c.name;
            continue;
        }
        EXPECT_FALSE(parsed) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
    }
}

TEST(SerialRecord, RaisingNeverLowersAndKeepsTheOtherUrls) {
    TConfigHome home;
    const std::string path = home.SerialRecordPath();
    // Filled beforehand to show that loading clears it when there is no file. A missing record is
    // an empty one and no error: the call returns false and does not throw.
    TSerials serials{{"old", 1}};
    EXPECT_FALSE(LoadSerialRecord(path, serials));
    EXPECT_TRUE(serials.empty());
    RaiseRecordedSerial(path, "http://h/a", 5); // the folder is made
    RaiseRecordedSerial(path, "http://h/b", 2);
    // 3 is below the recorded 5 and changes nothing, while 4 replaces the 2 of the other URL. The
    // record ends as 5 and 4 whatever the order of URLs in the calls.
    RaiseRecordedSerial(path, "http://h/a", 3);
    RaiseRecordedSerial(path, "http://h/b", 4);
    ASSERT_TRUE(LoadSerialRecord(path, serials));
    EXPECT_EQ(serials, (TSerials{{"http://h/a", 5}, {"http://h/b", 4}}));
    home.Write("TavikPatch/ManifestSerials.txt", "damaged");
    // A damaged record stops the raise, although 9 would be higher than anything recorded.
    // Starting a new record here would lose the serials of the other URLs, so the file must stay
    // byte for byte as it was.
    EXPECT_THROW(RaiseRecordedSerial(path, "http://h/a", 9), ETrustError);
    EXPECT_EQ(home.Read("TavikPatch/ManifestSerials.txt"), "damaged");
}

} // namespace
