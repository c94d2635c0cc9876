// TavikPublish run in-process, as its tests call it.
#pragma once

#include "publisher/Publisher.h"

#include <sstream>
#include <string>
#include <vector>

namespace tavik::test {

struct TPublisherRun {
    int Code;
    std::string Out, Err;
};

inline TPublisherRun Publish(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = publish::RunPublisher(args, out, err);
    return {code, out.str(), err.str()};
}

} // namespace tavik::test
