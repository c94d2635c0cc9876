/*
 * Decides whether the certificate a TLS server presented through Schannel is acceptable for a
 * host; an empty string means yes, anything else is the reason to show. ServerCertificateProblem
 * takes the certificate from the session and skips the work if that pair of host and certificate
 * has passed before. Otherwise Checked builds a chain, ChainProblem judges its trust status, and
 * PolicyProblem then applies the SSL rules with the host name. A system call that fails counts as
 * untrusted, so an error refuses the server.
 */
#include "platform/ServerCertificate.h"

#include "platform/win32/WideText.h"

#define SECURITY_WIN32
#include <windows.h>

#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <memory>
#include <mutex>
#include <set>

namespace tavik {
namespace {

struct TCertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
struct TChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using TCertificate = std::unique_ptr<const CERT_CONTEXT, TCertificateFree>;
using TChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainFree>;

const std::string Untrusted = "its certificate is not from an authority this computer trusts";
const std::string Expired = "its certificate has expired";
const std::string NotYetValid = "its certificate is not valid yet (is this computer's clock right?)";
const std::string OtherName = "its certificate is made out to another name";

// Expects a date to be wrong already and tells which side of the period it is: a clock before
// NotBefore gives NotYetValid, every other time gives Expired.
std::string TimeProblem(PCCERT_CONTEXT certificate) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return CompareFileTime(&now, &certificate->pCertInfo->NotBefore) < 0 ? NotYetValid : Expired;
}

// The chain's own verdict: Wine's SSL policy passes a chain that ends below any trusted root, so the
// trust status is read first.
std::string ChainProblem(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT certificate) {
    const DWORD status = chain->TrustStatus.dwErrorStatus;
    // The status is a set of bits, and dates are looked at first: a chain both out of date and
    // untrusted is reported by its date.
    if (status & (CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_CTL_IS_NOT_TIME_VALID))
        return TimeProblem(certificate);
    // Whole values are compared, not single bits. An unknown revocation status passes alone or
    // together with the offline bit, but the same bit joined by an untrusted root equals neither
    // value and is refused.
    if (status != CERT_TRUST_NO_ERROR && status != CERT_TRUST_REVOCATION_STATUS_UNKNOWN &&
        status != (CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION))
        return Untrusted;
    return {};
}

std::string PolicyProblem(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT certificate, const std::string& host) {
    // The policy parameters point into this string, so it must live until the verification call
    // below returns.
    std::wstring name = WideText(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    // The return value tells whether the check could run; the verdict itself is in dwError.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict))
        return Untrusted;
    switch (static_cast<HRESULT>(verdict.dwError)) {
    case S_OK:
    case CRYPT_E_NO_REVOCATION_CHECK: // no list to ask is no verdict against the certificate
    case CRYPT_E_REVOCATION_OFFLINE:
        return {};
    case CERT_E_CN_NO_MATCH:
        return OtherName;
    case CERT_E_EXPIRED:
        return TimeProblem(certificate);
    default:
        return Untrusted;
    }
}

// Certificates already found good for a host: a kept-alive connection asks again before every request,
// and building a chain for each of thousands of small files would cost more than fetching them.
class TPassedCertificates {
public:
    bool Contains(const std::string& key) {
        const std::lock_guard<std::mutex> hold(FLock);
        return FPassed.count(key) != 0;
    }
    void Add(const std::string& key) {
        const std::lock_guard<std::mutex> hold(FLock);
        FPassed.insert(key);
    }

private:
    // Guards FPassed in both methods.
    std::mutex FLock;
    // Nothing removes a key, so a pair that passed stays accepted while the process runs.
    std::set<std::string> FPassed;
};

TPassedCertificates GPassed;

std::string Checked(PCCERT_CONTEXT presented, const std::string& host) {
    LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA request{};
    request.cbSize = sizeof request;
    // Asks for a chain usable for server authentication; one that does not allow it gets an error
    // bit, which ChainProblem turns into Untrusted.
    request.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    request.RequestedUsage.Usage.cUsageIdentifier = 1;
    request.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    // The server's intermediates travel in the presented certificate's own store.
    if (!CertGetCertificateChain(nullptr, presented, nullptr, presented->hCertStore, &request, 0, nullptr,
                                 &built))
        return Untrusted;
    // Owns the chain from here, so it is freed after both checks, whichever one answers.
    const TChain chain(built);
    const std::string problem = ChainProblem(built, presented);
    return problem.empty() ? PolicyProblem(built, presented, host) : problem;
}

} // namespace

std::string ServerCertificateProblem(void* tlsSession, const std::string& host) {
    if (!tlsSession)
        return Untrusted;
    PCCERT_CONTEXT presented = nullptr;
    if (QueryContextAttributesW(static_cast<PCtxtHandle>(tlsSession), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                &presented) != SEC_E_OK ||
        !presented)
        return Untrusted;
    // The query hands over a counted reference, which must be released on every return below.
    const TCertificate certificate(presented);
    // The host is part of the key because the name check depends on it: one certificate serving
    // two hosts is checked once for each.
    const std::string key =
        host + '\n' +
        std::string(reinterpret_cast<const char*>(presented->pbCertEncoded), presented->cbCertEncoded);
    // The lock is not held between this look and Add. Two threads may check the same certificate
    // at once, and the second insertion changes nothing.
    if (GPassed.Contains(key))
        return {};
    const std::string problem = Checked(presented, host);
    // Problems are not remembered, so a refused certificate is checked afresh at the next call.
    if (problem.empty())
        GPassed.Add(key);
    return problem;
}

} // namespace tavik
