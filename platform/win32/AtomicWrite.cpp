#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/ReplacementFile.h"

namespace tavik {

// The replacement of a download serves: the content goes beside the file and is moved over it whole.
void WriteWholeFileAtomically(const std::string& path, const std::string& bytes) {
    // Other copies of the program read it meanwhile, sharing its replacement.
    TReplacementFile file(path, TInUse::Exclusive);
    try {
        file.Write(bytes.data(), bytes.size());
    } catch (const EFCreateError&) {
        throw;
    } catch (const Exception& error) {
        throw EFCreateError(error.what());
    }
    file.Commit();
}

} // namespace tavik
