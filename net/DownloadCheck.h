// A check that DownloadToFile runs over a body as it arrives, before the body may replace the target file.
#pragma once

#include "net/Http.h"

#include <cstddef>

namespace tavik {

class TDownloadCheck {
public:
    virtual ~TDownloadCheck() = default;
    // Sees every byte of the body in order, before the file does; may throw to stop the transfer at once.
    virtual void Write(const char* data, std::size_t size) = 0;
    // Called once the whole body has arrived; throws when the body must not replace the target.
    virtual void Finish() = 0;
};

// Shows the body to a check (when there is one) and passes it on to the sink.
class TCheckedSink : public THttpSink {
public:
    TCheckedSink(THttpSink& sink, TDownloadCheck* check) : FSink(sink), FCheck(check) {}
    void Start(const THttpAnswer& answer) override { FSink.Start(answer); }
    void Write(const char* data, std::size_t size) override {
        if (FCheck)
            FCheck->Write(data, size);
        FSink.Write(data, size);
    }

private:
    THttpSink& FSink;
    TDownloadCheck* FCheck;
};

} // namespace tavik
