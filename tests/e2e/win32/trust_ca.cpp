// Puts a test's certificate authority into the current user's Root store, or takes it out again, the
// way a Windows installer does it (the store Schannel builds its chains against).
//   trust_ca add|remove CERTIFICATE.der   exit code 0, 1 when the store refuses, 2 on bad arguments.
#include <windows.h>

#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string action = argv[1];
    std::ifstream file(argv[2], std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (der.empty() || (action != "add" && action != "remove"))
        return 2;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store)
        return 1;
    PCCERT_CONTEXT added = nullptr;
    BOOL done =
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added);
    if (done && action == "remove")
        done = CertDeleteCertificateFromStore(added); // frees the context
    else if (added)
        CertFreeCertificateContext(added);
    CertCloseStore(store, 0);
    return done ? 0 : 1;
}
