#include "publisher/LiveCheck.h"

#include "net/Http.h"
#include "net/HttpTransfer.h"
#include "net/Limits.h"
#include "platform/Errors.h"
#include "publisher/ManifestEntries.h"
#include "signing/BackgroundHash.h"
#include "signing/ManifestFields.h"
#include "signing/Sha256.h"
#include "updater/UpdateUtils.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

namespace tavik::publish {
namespace {

// Thrown at a 2xx answer's header once it declares its length: the rest of the body is not needed.
struct TLengthKnown {};

// Gets only the bytes of a 2xx body. Without --deep, an answer that declares its length ends the transfer
// at its header: then the body is there, and the declared length is its size.
class TCountingSink : public THttpSink {
public:
    TCountingSink(bool deep, bool hash)
        : Deep(deep), Hash(hash ? std::make_unique<TBackgroundHash>() : nullptr) {}
    void Start(const THttpAnswer& answer) override {
        if (Deep || !answer.Length)
            return;
        Declared = answer.Length;
        throw TLengthKnown();
    }
    void Write(const char* data, std::size_t size) override {
        Size += size;
        if (Hash)
            Hash->Update(data, size);
    }
    const bool Deep;
    uint64_t Size = 0;
    std::optional<uint64_t> Declared;
    std::unique_ptr<TBackgroundHash> Hash; // on a second thread: hashing overlaps receiving
};

struct TLocation {
    std::string Group, Key, Url;
    uint64_t Size = 0;
    std::optional<TSha256Digest> Digest;
};

std::vector<TLocation> LocationsOf(TCustomIniFile& manifest) {
    std::vector<TLocation> locations;
    std::set<std::string> seen;
    ForEachEntry(manifest, [&](const std::string& group, const std::string& key, const std::string& entry) {
        if (entry.empty() || !IsPackageKey(key))
            return;
        const std::string url =
            ResolveManifestURL(manifest, group, EntryLocation(entry), ReadManifestUrl(manifest).has_value());
        const std::optional<uint64_t> declared = DeclaredSize(entry);
        const uint64_t size =
            declared ? *declared : static_cast<uint64_t>(std::max<int64_t>(0, EntrySize(entry)));
        const std::optional<TSha256Digest> digest = ReadFileHash(manifest, group, key);
        // A URL asked for once per size and hash its entries expect of it: each entry is checked.
        if (!seen.insert(url + "\n" + std::to_string(size) + "\n" + (digest ? ToHex(*digest) : "")).second)
            return;
        locations.push_back({group, key, url, size, digest});
    });
    return locations;
}

// What is wrong with one location; empty when nothing is.
std::string Check(TIdHTTP& http, const TLocation& location, bool deep) {
    TCountingSink sink(deep, deep && location.Digest);
    try {
        // A body longer than the manifest says is wrong as soon as it passes that size: reading on would
        // let a server that sends without end hold the check for ever.
        http.Get(location.Url, sink, location.Size);
    } catch (const TLengthKnown&) {
    } catch (const Exception& e) {
        return e.what();
    }
    const uint64_t size = sink.Declared.value_or(sink.Size);
    if (size != location.Size)
        return std::to_string(size) + " bytes on the server, " + std::to_string(location.Size) +
               " in the manifest";
    if (sink.Hash && sink.Hash->Final() != *location.Digest)
        return "the SHA-256 of the bytes on the server is not the manifest's";
    return {};
}

} // namespace

std::string FetchManifest(const std::string& url, std::ostream* chain) {
    TIdHTTP http;
    TStringSink sink;
    http.Get(url, sink, ManifestSizeLimit());
    if (chain && http.Urls().size() > 1) {
        *chain << "Redirected:";
        for (std::size_t i = 0; i < http.Urls().size(); ++i)
            *chain << (i == 0 ? " " : " -> ") << http.Urls()[i];
        *chain << "\n";
    }
    return sink.Text;
}

int CheckLocations(TCustomIniFile& manifest, bool deep, std::ostream& out, std::ostream& err) {
    const std::vector<TLocation> locations = LocationsOf(manifest);
    TIdHTTP http;
    int problems = 0;
    std::size_t done = 0;
    for (const TLocation& location : locations) {
        if (const std::string problem = Check(http, location, deep); !problem.empty()) {
            out << "PROBLEM: " << location.Key << " (group \"" << location.Group << "\") " << location.Url
                << ": " << problem << "\n";
            ++problems;
        }
        if (++done % 100 == 0 || done == locations.size())
            err << "verify: " << done << "/" << locations.size() << " locations checked"
                << (deep ? " (deep)" : "") << "\n";
    }
    return problems;
}

} // namespace tavik::publish
