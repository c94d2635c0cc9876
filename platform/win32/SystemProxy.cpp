#include "platform/SystemProxy.h"

#include "platform/win32/ProxyRules.h"
#include "platform/win32/WideText.h"

#include <atomic>

#include <windows.h>
#include <winhttp.h>

namespace tavik {
namespace {

// A string WinHTTP allocated for us.
class TWinHttpText {
public:
    explicit TWinHttpText(LPWSTR text) : FText(text) {}
    ~TWinHttpText() {
        if (FText)
            GlobalFree(FText);
    }
    TWinHttpText(const TWinHttpText&) = delete;
    TWinHttpText& operator=(const TWinHttpText&) = delete;
    std::string Utf8Text() const { return FText ? Utf8(FText) : std::string(); }

private:
    LPWSTR FText;
};

struct TUserSettings {
    bool AutoDetect = false;
    std::string ScriptUrl, ProxyList, BypassList;
};

// Read at every question, as WinINet does, so a change in the settings counts from the next request.
TUserSettings ReadUserSettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG raw{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&raw))
        return {};
    const TWinHttpText script(raw.lpszAutoConfigUrl), proxy(raw.lpszProxy), bypass(raw.lpszProxyBypass);
    return {raw.fAutoDetect != FALSE, script.Utf8Text(), proxy.Utf8Text(), bypass.Utf8Text()};
}

// One session for the proxy-script questions, kept for the process so WinHTTP fetches a script once.
HINTERNET ScriptSession() {
    static const HINTERNET session = WinHttpOpen(L"TavikPatch", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    return session;
}

// Detection that found nothing, or a script that cannot be had, is not asked again by this process:
// each try can cost seconds, before every file.
std::atomic<bool> GDetectionFailed{false};
std::atomic<bool> GScriptFailed{false};

// The automatic part's answer; false when it has none (nothing configured, or it failed), so the
// static settings decide.
bool ScriptAnswer(const TUserSettings& settings, const std::string& url, TProxyRoute& answer) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings.AutoDetect && !GDetectionFailed) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    const std::wstring scriptUrl = WideText(settings.ScriptUrl);
    if (!settings.ScriptUrl.empty() && !GScriptFailed) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptUrl.c_str();
    }
    if (options.dwFlags == 0 || !ScriptSession())
        return false;
    // The script's server may ask who we are: the user's own account, as Windows signs in there.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(ScriptSession(), WideText(url).c_str(), &options, &info)) {
        if (options.dwFlags & WINHTTP_AUTOPROXY_AUTO_DETECT)
            GDetectionFailed = true;
        if (options.dwFlags & WINHTTP_AUTOPROXY_CONFIG_URL)
            GScriptFailed = true;
        return false;
    }
    const TWinHttpText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
    const TUrlOrigin origin = UrlOrigin(url);
    // "PROXY a:1; PROXY b:2; DIRECT" arrives as a list: the first proxy is the script's choice.
    const std::string chosen = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY
                                   ? ProxyForScheme(proxy.Utf8Text(), origin.Scheme)
                                   : std::string();
    if (chosen.empty() || (!bypass.Utf8Text().empty() && BypassesProxy(bypass.Utf8Text(), origin)))
        answer = {};
    else
        answer = {chosen, true};
    return true;
}

} // namespace

// Windows' order: automatic detection, then the proxy script; when neither answers, the static proxy
// with its bypass list; direct only when none of them names a proxy for this URL.
TProxyRoute SystemProxyFor(const std::string& url) {
    const TUserSettings settings = ReadUserSettings();
    TProxyRoute answer;
    if (ScriptAnswer(settings, url, answer))
        return answer;
    const TUrlOrigin origin = UrlOrigin(url);
    const std::string proxy = ProxyForScheme(settings.ProxyList, origin.Scheme);
    if (proxy.empty() || BypassesProxy(settings.BypassList, origin))
        return {};
    // The proxy may ask who the player is: Negotiate or NTLM with the account they are signed in with.
    return {proxy, true};
}

} // namespace tavik
