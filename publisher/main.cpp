// TavikPublish: makes, signs and checks the manifest of a TavikPatch publisher.
#include "platform/ProgramArguments.h"
#include "publisher/Publisher.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const int code = tavik::publish::RunPublisher(tavik::ProgramArguments(argc, argv), std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? code : tavik::publish::ExitFailed;
}
