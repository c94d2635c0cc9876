// What a kept part does the same way on every OS, over the steps each OS folder gives it.
#include "platform/KeptPart.h"

#include "platform/Errors.h"

namespace tavik {

void TKeptPart::Clear() {
    Cut(0);
    FChanged = false;
}

void TKeptPart::KeepFirst(uint64_t size) {
    if (size < Size())
        Cut(size);
}

bool TKeptPart::Changed() const {
    return FChanged;
}

void TKeptPart::CommitAs(uint64_t size, TDosDateTime date) {
    const auto fail = [&](const std::string& why) {
        throw EFCreateError("Cannot create file \"" + FFileName + "\". " + why);
    };
    try {
        CheckUnchanged();
    } catch (const Exception& error) {
        fail(error.what());
    }
    if (!Holds(size)) {
        FChanged = true;
        fail("The kept part was changed by another program.");
    }
    if (const std::string why = MoveIntoPlace(date); !why.empty())
        fail(why);
}

} // namespace tavik
