// Manifest entries ("size;version;location") and the URLs the client is handed (a file's location, the
// base URL, a redirect's Location): any bytes are split without a crash, and the request built from a
// URL that passes carries no line of the URL's making.
#include "FuzzCheck.h"
#include "net/HttpUrl.h"
#include "platform/Errors.h"
#include "updater/UpdateUtils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace tavik;

namespace {

void CheckUrl(const std::string& text) {
    THttpUrl url;
    try {
        url = SplitHttpUrl(text);
    } catch (const EIdException&) {
        return; // refused: expected for most bytes
    }
    FUZZ_CHECK(!url.Host.empty() && url.Port != 0);
    FUZZ_CHECK(!url.Path.empty() && url.Path.front() == '/' && url.Path.find('#') == std::string::npos);
    const std::string request = BuildGetRequest(url);
    FUZZ_CHECK(std::count(request.begin(), request.end(), '\n') == 7);
    FUZZ_CHECK(std::count(request.begin(), request.end(), '\r') == 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string entry(reinterpret_cast<const char*>(data), size);
    EntrySize(entry);
    const std::string version = EntryVersion(entry), location = EntryLocation(entry);
    FUZZ_CHECK(version.find(';') == std::string::npos);
    FUZZ_CHECK(location.size() <= entry.size() &&
               entry.compare(entry.size() - location.size(), location.size(), location) == 0);
    IsPackageKey(entry);
    CheckUrl(entry);
    CheckUrl(location);
    return 0;
}
