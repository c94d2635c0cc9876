// TavikPublish: makes, signs and checks the manifest of a TavikPatch publisher.
#include "platform/ConsoleStream.h"
#include "platform/ProgramArguments.h"
#include "publisher/Publisher.h"

int main(int argc, char** argv) {
    tavik::TConsoleStream out(tavik::TStdStream::Output), err(tavik::TStdStream::Error);
    const int code = tavik::publish::RunPublisher(tavik::ProgramArguments(argc, argv), out, err);
    out.flush();
    return out ? code : tavik::publish::ExitFailed;
}
