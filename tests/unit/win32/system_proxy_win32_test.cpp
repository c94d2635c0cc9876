// The player's system proxy as Windows applies it: the static proxy list and its bypass list (pure
// rules), and the Internet Settings of the Wine prefix read through WinHTTP, a proxy script included.
#include "common/RegistryPeek.h"
#include "common/ScriptedHttpServer.h"
#include "platform/SystemProxy.h"
#include "platform/win32/ProxyRules.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(ProxyRules, UrlOriginTakesSchemeHostAndPortWithDefaults) {
    struct TCase {
        const char* Url;
        const char* Scheme;
        const char* Host;
        const char* Port;
    };
    const TCase cases[] = {
        {"https://CDN.Example.com/tavik/x.ini", "https", "cdn.example.com", "443"},
        {"http://127.0.0.1:8080/a?b#c", "http", "127.0.0.1", "8080"},
        {"HTTP://user:pw@host.example", "http", "host.example", "80"},
        {"https://[::1]:8443/", "https", "::1", "8443"},
        {"https://[fe80::1]/x", "https", "fe80::1", "443"},
    };
    for (const TCase& c : cases) {
        const TUrlOrigin origin = UrlOrigin(c.Url);
        EXPECT_EQ(origin.Scheme, c.Scheme) << c.Url;
        EXPECT_EQ(origin.Host, c.Host) << c.Url;
        EXPECT_EQ(origin.Port, c.Port) << c.Url;
    }
}

TEST(ProxyRules, TheListGivesTheSchemesProxyThenTheCommonOneThenSocks) {
    struct TCase {
        const char* List;
        const char* Scheme;
        const char* Proxy;
    };
    const TCase cases[] = {
        {"proxy.corp:3128", "https", "http://proxy.corp:3128"},
        {"proxy.corp", "http", "http://proxy.corp:80"}, // Windows' default port, not libcurl's 1080
        {"http=web:8080;https=secure:8443", "https", "http://secure:8443"},
        {"http=web:8080;https=secure:8443", "http", "http://web:8080"},
        {"http=web:8080", "https", ""}, // a list for other schemes only: direct
        {"ftp=f:21; socks=sox:1080", "https", "socks4://sox:1080"},
        {"HTTPS=http://secure:8443/", "https", "http://secure:8443"},
        {"[::1]:3128", "http", "http://[::1]:3128"},
        {"", "https", ""},
        {" ; ;", "http", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ProxyForScheme(c.List, c.Scheme), c.Proxy) << c.List << " for " << c.Scheme;
}

// A pattern has to match the whole host, so "*.example.com" takes cdn.example.com but not
// example.com, which lacks the dot. A port or scheme in an entry narrows it:
// "cdn.example.com:8443" leaves the same host on 443 to the proxy. "<local>" takes names without a
// dot. Semicolons, commas and blanks all separate entries.
TEST(ProxyRules, TheBypassListMatchesHostsPortsAndLocalNames) {
    struct TCase {
        const char* Bypass;
        const char* Url;
        bool Direct;
    };
    const TCase cases[] = {
        {"", "https://cdn.example.com/", false},
        {"*.example.com", "https://cdn.example.com/", true},
        {"*.example.com", "https://example.com/", false},
        {"*.EXAMPLE.com;10.*", "http://10.1.2.3/", true},
        {"cdn.example.com:8443", "https://cdn.example.com:8443/", true},
        {"cdn.example.com:8443", "https://cdn.example.com/", false},
        {"https://cdn.example.com", "https://cdn.example.com/", true},
        {"http://cdn.example.com", "https://cdn.example.com/", false},
        {"<local>", "http://intranet/", true},
        {"<local>", "http://intranet.corp/", false},
        {"", "http://127.0.0.1:8080/", true}, // loopback goes direct by itself ...
        {"", "http://localhost/", true},
        {"", "http://[::1]/", true},
        {"<-loopback>", "http://127.0.0.1:8080/", false}, // ... unless the list takes that back
        {"<-loopback>;127.0.0.1", "http://127.0.0.1/", true},
        {"a.example; b.example ,c.example", "http://c.example/", true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(BypassesProxy(c.Bypass, UrlOrigin(c.Url)), c.Direct) << c.Bypass << " for " << c.Url;
}

// The Internet Settings as the system keeps them: the connection's settings blob WinINet writes and
// WinHTTP reads. Emptied again when the test ends.
class TConnectionSettings {
public:
    // The values are bits to be joined with "|": Direct and Proxy make 3, and with ScriptUrl 7.
    enum : uint32_t { Direct = 1, Proxy = 2, ScriptUrl = 4, AutoDetect = 8 };
    static constexpr const char* Key =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

    // The settings hold for the whole user, not just this process, so an object has to live across
    // the SystemProxyFor calls it is meant for, and two at once would overwrite each other.
    TConnectionSettings(uint32_t flags, const std::string& proxy, const std::string& bypass,
                        const std::string& scriptUrl) {
        Place(flags, proxy, bypass, scriptUrl);
    }
    // Writes flags 1 and three empty strings, whatever the value held before the test.
    ~TConnectionSettings() { Place(Direct, "", "", ""); }
    // A copy's destructor would reset the settings while the first object still needs them.
    TConnectionSettings(const TConnectionSettings&) = delete;
    TConnectionSettings& operator=(const TConnectionSettings&) = delete;

private:
    // Builds the whole value anew: three numbers, then proxy, bypass list and script URL in this
    // fixed order, each after its length, then 32 zero bytes. An absent text still takes its four
    // length bytes, so the blob for Direct alone is 12 + 12 + 32 = 56 bytes.
    static void Place(uint32_t flags, const std::string& proxy, const std::string& bypass,
                      const std::string& scriptUrl) {
        std::string blob;
        Append(blob, 0x46);
        Append(blob, 1);
        Append(blob, flags);
        for (const std::string* text : {&proxy, &bypass, &scriptUrl}) {
            // The length counts bytes and no terminator is written, so it alone tells where the
            // next field starts.
            Append(blob, uint32_t(text->size()));
            blob += *text;
        }
        blob += std::string(32, '\0');
        test::PlaceValue(Key, "DefaultConnectionSettings", test::TPeekType::Binary, blob);
    }
    // Writes the low byte first whatever the machine's own order: flags 7 become 07 00 00 00.
    static void Append(std::string& blob, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            blob += char((value >> (8 * i)) & 0xff);
    }
};

TEST(SystemProxy, DirectWhenTheSettingsSaySo) {
    TConnectionSettings settings(TConnectionSettings::Direct, "", "", "");
    const TProxyRoute route = SystemProxyFor("https://cdn.example.com/tavik/beta/tavikversions.ini");
    EXPECT_EQ(route.Proxy, "");
}

TEST(SystemProxy, TheStaticProxyAndItsBypassList) {
    TConnectionSettings settings(TConnectionSettings::Direct | TConnectionSettings::Proxy,
                                 "http=web.corp:8080;https=secure.corp:8443", "*.intranet;<local>", "");
    struct TCase {
        const char* Url;
        const char* Proxy; // "": direct
    };
    const TCase cases[] = {
        {"https://cdn.example.com/x", "http://secure.corp:8443"},
        {"http://cdn.example.com/x", "http://web.corp:8080"},
        {"http://files.intranet/x", ""},
        {"http://fileserver/x", ""},
        {"http://127.0.0.1:9/x", ""},
    };
    for (const TCase& c : cases) {
        const TProxyRoute route = SystemProxyFor(c.Url);
        EXPECT_EQ(route.Proxy, c.Proxy) << c.Url;
        // Sign-in with the system's account goes with a proxy and is off for a direct route; the
        // right side is true when the expected text is not empty.
        EXPECT_EQ(route.SystemSignIn, *c.Proxy != 0) << c.Url;
    }
}

TEST(SystemProxy, AProxyScriptDecidesUrlByUrl) {
    test::TScriptedHttpServer server;
    const std::string script = "function FindProxyForURL(url, host) {\n"
                               "  if (host == \"direct.example\") return \"DIRECT\";\n"
                               "  return \"PROXY script-proxy.corp:3128; DIRECT\";\n"
                               "}\n";
    // How often the script is fetched is not part of this test, so the same answer is queued eight
    // times for repeated requests.
    for (int i = 0; i < 8; ++i)
        server.Add(test::TScriptedHttpServer::Response(
            "HTTP/1.1 200 OK", "Content-Type: application/x-ns-proxy-autoconfig\r\n", script));
    // The static proxy is there too: the script wins while it answers.
    TConnectionSettings settings(TConnectionSettings::Direct | TConnectionSettings::Proxy |
                                     TConnectionSettings::ScriptUrl,
                                 "static.corp:80", "", server.Url("/proxy.pac"));
    const TProxyRoute viaProxy = SystemProxyFor("https://cdn.example.com/tavik/beta/tavikversions.ini");
    // The script answers with two choices, and the route carries the first, turned from "PROXY
    // host:port" into a URL.
    EXPECT_EQ(viaProxy.Proxy, "http://script-proxy.corp:3128");
    EXPECT_TRUE(viaProxy.SystemSignIn);
    // DIRECT from the script is final: static.corp:80 is not used in its place.
    EXPECT_EQ(SystemProxyFor("https://direct.example/x").Proxy, "");
    // Shows that the script really came from the server; the check for an empty list has to stop
    // the test before element 0 is read.
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests()[0].rfind("GET /proxy.pac ", 0), 0u) << server.Requests()[0];
}

} // namespace
} // namespace tavik
