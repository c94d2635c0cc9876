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
    // Taken out through the registry's store itself: a deletion through Wine's Root system store leaves the
    // certificate in the registry, trusted by every later run in the prefix.
    HCERTSTORE store =
        CertOpenStore(action == "add" ? CERT_STORE_PROV_SYSTEM_W : CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                      CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store)
        return 1;
    const auto* bytes = reinterpret_cast<const BYTE*>(der.data());
    BOOL done = FALSE;
    if (action == "add") {
        done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, bytes, DWORD(der.size()),
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    } else if (PCCERT_CONTEXT wanted =
                   CertCreateCertificateContext(X509_ASN_ENCODING, bytes, DWORD(der.size()))) {
        PCCERT_CONTEXT found =
            CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
        done = found ? CertDeleteCertificateFromStore(found) : TRUE; // frees found
        CertFreeCertificateContext(wanted);
    }
    CertCloseStore(store, 0);
    return done ? 0 : 1;
}
