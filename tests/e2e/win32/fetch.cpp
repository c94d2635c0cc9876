// The signed programs' transport on its own, for the Wine tests of trust and proxies: GETs each URL
// with one client (so a connection is reused as in the program) and writes each body to stdout.
//   fetch URL...   exit code 0; 1 with the message the program would show on stderr.
#include "net/Http.h"
#include "platform/Errors.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

int main(int argc, char** argv) {
    // The bodies' bytes as they came, no CR added before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    tavik::TIdHTTP http;
    try {
        for (int i = 1; i < argc; ++i) {
            tavik::TStringSink body;
            http.Get(argv[i], body);
            std::fwrite(body.Text.data(), 1, body.Text.size(), stdout);
        }
    } catch (const tavik::Exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
