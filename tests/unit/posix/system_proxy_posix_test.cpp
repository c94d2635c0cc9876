// The proxy a URL takes on Linux: the environment as curl reads it.
#include "platform/SystemProxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace tavik;

namespace {

const char* const Names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Sets exactly the given proxy variables for its lifetime and puts the old ones back.
class TProxyEnvironment {
public:
    explicit TProxyEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : Names) {
            if (const char* old = std::getenv(name))
                FOld[name] = old;
            unsetenv(name);
        }
        for (const auto& [name, value] : values)
            setenv(name.c_str(), value.c_str(), 1);
    }
    ~TProxyEnvironment() {
        for (const char* name : Names)
            unsetenv(name);
        for (const auto& [name, value] : FOld)
            setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::string> FOld;
};

TEST(SystemProxyPosix, ReadsTheEnvironmentAsCurlDoes) {
    struct TCase {
        std::map<std::string, std::string> Environment;
        std::string Url, Proxy;
    };
    const TCase cases[] = {
        {{}, "http://patch.example/x", ""},
        {{{"http_proxy", "http://p:3128"}}, "http://patch.example/x", "http://p:3128"},
        {{{"http_proxy", "http://p:3128"}}, "https://patch.example/x", ""},
        // The upper-case name is a request header in a web server's CGI environment: curl ignores it.
        {{{"HTTP_PROXY", "http://evil:1"}}, "http://patch.example/x", ""},
        {{{"HTTPS_PROXY", "http://s:3128"}}, "https://patch.example/x", "http://s:3128"},
        {{{"https_proxy", "http://s:1"}, {"HTTPS_PROXY", "http://S:2"}}, "https://a.example/", "http://s:1"},
        {{{"all_proxy", "socks5h://a:1080"}}, "https://patch.example/x", "socks5h://a:1080"},
        {{{"ALL_PROXY", "http://a:8080"}}, "http://patch.example/x", "http://a:8080"},
        {{{"http_proxy", "http://p:1"}, {"all_proxy", "http://a:2"}}, "http://patch.example/", "http://p:1"},
        // no_proxy: a name covers itself and the hosts below it, a leading dot is ignored, "*" covers all.
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "example"}}, "http://patch.example/", ""},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", ".example"}}, "http://patch.example/", ""},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "patch.example"}}, "http://patch.example:8080/", ""},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "tch.example"}}, "http://patch.example/", "http://p:1"},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "other, PATCH.example"}}, "http://Patch.Example/", ""},
        {{{"http_proxy", "http://p:1"}, {"NO_PROXY", "127.0.0.1"}}, "http://127.0.0.1:9/x", ""},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "::1"}}, "http://[::1]:9/x", ""},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", " * "}}, "http://anything.example/", ""},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "*.example"}}, "http://patch.example/", "http://p:1"},
    };
    for (const TCase& test : cases) {
        const TProxyEnvironment environment(test.Environment);
        const TProxyRoute route = SystemProxyFor(test.Url);
        EXPECT_EQ(route.Proxy, test.Proxy) << test.Url;
        EXPECT_FALSE(route.SystemSignIn);
    }
}

} // namespace
