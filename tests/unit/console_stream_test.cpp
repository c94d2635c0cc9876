// The standard streams' buffer: text reaches its sink whole and in order, what a console sink keeps back
// (the start of a character cut at the buffer's end) comes again with what follows, and a sink that fails
// sets the stream's badbit.
#include "platform/ConsoleStream.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tavik;

namespace {

class TRecordingSink : public TStdSink {
public:
    TRecordingSink(std::string& text, std::size_t keepBack, bool fail)
        : FText(text), FKeepBack(keepBack), FFail(fail) {}
    std::size_t Write(const char* data, std::size_t size, bool last) override {
        if (FFail)
            throw Exception("Cannot write to the standard stream.");
        const std::size_t taken = last || size <= FKeepBack ? size : size - FKeepBack;
        FText.append(data, taken);
        return taken;
    }

private:
    std::string& FText;
    std::size_t FKeepBack;
    bool FFail;
};

TEST(ConsoleStream, TextArrivesWholeAndInOrderAlsoWhenTheSinkKeepsBytesBack) {
    std::string expected;
    for (int i = 0; i < 30000; ++i)
        expected += "Caf\xC3\xA9 " + std::to_string(i) + "\n";
    for (const std::size_t keepBack : {0u, 1u, 3u}) {
        std::string received;
        {
            TConsoleBuffer buffer(std::make_unique<TRecordingSink>(received, keepBack, false));
            std::ostream out(&buffer);
            for (std::size_t at = 0; at < expected.size(); at += 7)
                out << expected.substr(at, 7);
            out.flush();
            EXPECT_TRUE(out.good());
        }
        EXPECT_EQ(received, expected) << keepBack;
    }
}

TEST(ConsoleStream, AFailedWriteSetsBadbit) {
    std::string received;
    TConsoleBuffer buffer(std::make_unique<TRecordingSink>(received, 0, true));
    std::ostream out(&buffer);
    out << "text";
    EXPECT_TRUE(out.good());
    out.flush();
    EXPECT_TRUE(out.bad());
}

} // namespace
