// The batch over libcurl's multi interface: one easy handle per slot, connections kept alive per host (and
// shared by HTTP/2 streams where the server speaks it), all driven from the calling thread. The shared
// rate cap is paced here: a piece that finds the budget spent pauses its transfer
// (CURL_WRITEFUNC_PAUSE), and the loop lets the held transfers go on once the budget refills, so the cap
// holds over all transfers together whatever their number.
#include "net/DownloadBatch.h"

#include "net/Limits.h"
#include "net/RatePacer.h"
#include "net/curl/CurlEasy.h"
#include "net/curl/CurlGet.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace tavik {
namespace {

class TCurlMulti {
public:
    TCurlMulti() : FHandle(curl_multi_init()) {
        if (!FHandle)
            throw std::bad_alloc();
    }
    CURLM* Get() const { return FHandle.get(); }

private:
    struct TCleanup {
        void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
    };
    std::unique_ptr<CURLM, TCleanup> FHandle;
};

struct TSlot {
    TCurlEasy Easy;
    TCurlGet Request{Easy.Get()};
    THttpNotices Notices;
    TBatchDownload* Download = nullptr;
    std::unique_ptr<TResumableDownload> Job;
    TBatchFetch* Fetch = nullptr;
    bool Added = false;
    bool Busy() const { return Download != nullptr || Fetch != nullptr; }
};

class TCurlBatch final : public TDownloadBatch {
public:
    TCurlBatch(std::size_t transfers, uint64_t bytesPerSecond) : FPacer(bytesPerSecond) {
        const long count = static_cast<long>(transfers);
        curl_multi_setopt(FMulti.Get(), CURLMOPT_MAX_HOST_CONNECTIONS, count);
        // Room for a full set at two hosts (an origin that redirects, the CDN it sends to) and the
        // manifest's: a smaller cache closes a kept connection to one for every transfer to the other.
        curl_multi_setopt(FMulti.Get(), CURLMOPT_MAXCONNECTS, 2 * count + 1);
        curl_multi_setopt(FMulti.Get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
        for (std::size_t i = 0; i < transfers; ++i) {
            auto slot = std::make_unique<TSlot>();
            if (FPacer.Limited())
                slot->Request.Gate = [this](std::size_t bytes) { return FPacer.Take(bytes); };
            FSlots.push_back(std::move(slot));
        }
    }

    ~TCurlBatch() override {
        for (auto& slot : FSlots)
            if (slot->Busy())
                Release(*slot, true);
    }

    std::size_t Room() const override {
        std::size_t room = 0;
        for (const auto& slot : FSlots)
            room += !slot->Busy();
        return room;
    }

    bool Start(TBatchDownload& download) override {
        std::unique_ptr<TResumableDownload> job;
        try {
            job = std::make_unique<TResumableDownload>(download.FileName, download.Size, download.PartName,
                                                       download.NewCheck);
        } catch (...) {
            Finish(download, std::current_exception());
            return true;
        }
        if (!job->HasPart())
            return false;
        TSlot& slot = FreeSlot();
        slot.Download = &download;
        slot.Job = std::move(job);
        Launch(slot);
        return true;
    }

    bool Wait() override {
        for (;;) {
            if (FFinished > 0) {
                FFinished = 0;
                return true;
            }
            if (Room() == FSlots.size())
                return false;
            int running = 0;
            curl_multi_perform(FMulti.Get(), &running);
            Collect();
            if (FFinished > 0)
                continue;
            const bool held = ReleaseHeld();
            const auto wait = held ? FPacer.Wait() : std::chrono::milliseconds(1000);
            curl_multi_poll(FMulti.Get(), nullptr, 0, static_cast<int>(std::max<long long>(1, wait.count())),
                            nullptr);
        }
    }

    void Stop(TBatchDownload& download, bool keep) override {
        for (auto& slot : FSlots)
            if (slot->Download == &download)
                Release(*slot, true, keep);
    }

    void Start(TBatchFetch& fetch) override {
        TSlot& slot = FreeSlot();
        slot.Fetch = &fetch;
        try {
            curl_easy_setopt(slot.Easy.Get(), CURLOPT_PIPEWAIT, fetch.Url.starts_with("https:") ? 1L : 0L);
            slot.Notices.OnWorkBegin = nullptr;
            slot.Notices.OnWork = [&fetch](TWorkMode, int64_t count) {
                if (fetch.OnWork)
                    fetch.OnWork(count);
            };
            slot.Request.Begin(fetch.Url, fetch.Body, slot.Notices, fetch.MaxBodySize, "",
                               DefaultIdleTimeout(), DefaultMinimumBytesPerWindow());
        } catch (...) {
            Release(slot, false);
            Finish(fetch, std::current_exception());
            return;
        }
        curl_multi_add_handle(FMulti.Get(), slot.Easy.Get());
        slot.Added = true;
    }

    void Stop(TBatchFetch& fetch) override {
        for (auto& slot : FSlots)
            if (slot->Fetch == &fetch)
                Release(*slot, true);
    }

private:
    TSlot& FreeSlot() {
        for (auto& slot : FSlots)
            if (!slot->Busy())
                return *slot;
        throw std::logic_error("no free transfer slot");
    }

    // Sends the job's next request.
    void Launch(TSlot& slot) {
        TBatchDownload& download = *slot.Download;
        TResumableDownload& job = *slot.Job;
        try {
            // Over https a second transfer to a host waits to learn whether the first connection
            // multiplexes (HTTP/2); plain http never does, so waiting there would only queue them.
            curl_easy_setopt(slot.Easy.Get(), CURLOPT_PIPEWAIT, download.Url.starts_with("https:") ? 1L : 0L);
            job.Prepare();
            slot.Notices.OnWorkBegin = [&download, &job](TWorkMode, int64_t length) {
                if (download.OnBegin)
                    download.OnBegin(length + static_cast<int64_t>(job.Kept()));
            };
            slot.Notices.OnWork = [&download, &job](TWorkMode, int64_t count) {
                if (download.OnWork)
                    download.OnWork(count + static_cast<int64_t>(job.Kept()));
            };
            slot.Request.Begin(download.Url, job.Sink(), slot.Notices, std::numeric_limits<uint64_t>::max(),
                               job.Headers(), DefaultIdleTimeout(), DefaultMinimumBytesPerWindow());
        } catch (...) {
            // A URL the transport cannot serve ends the download as a failed request would.
            Ended(slot, std::current_exception(), 0, {});
            return;
        }
        curl_multi_add_handle(FMulti.Get(), slot.Easy.Get());
        slot.Added = true;
    }

    // A request of the slot's download ended: the download is over, or goes on with another request.
    void Ended(TSlot& slot, std::exception_ptr failure, int status, TLocalDateTime lastModified) {
        TBatchDownload& download = *slot.Download;
        try {
            if (!slot.Job->Conclude(failure, status, lastModified)) {
                Launch(slot);
                return;
            }
        } catch (...) {
            Release(slot, false);
            Finish(download, std::current_exception());
            return;
        }
        download.ResponseDate = slot.Request.Answer().Date;
        download.WriteFailed = false;
        download.Arrived = std::move(slot.Job);
        Release(slot, false);
        Finish(download, nullptr);
    }

    // Takes the ended requests off the multi handle and moves their downloads on.
    void Collect() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(FMulti.Get(), &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            TSlot* slot = SlotOf(message->easy_handle);
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(FMulti.Get(), slot->Easy.Get());
            slot->Added = false;
            std::exception_ptr failure;
            try {
                if (!slot->Request.Conclude(code)) {
                    curl_multi_add_handle(FMulti.Get(), slot->Easy.Get()); // on to the redirect's target
                    slot->Added = true;
                    continue;
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (TBatchFetch* fetch = slot->Fetch) {
                fetch->ResponseDate = slot->Request.Answer().Date;
                Release(*slot, false);
                Finish(*fetch, failure);
                continue;
            }
            const THttpAnswer& answer = slot->Request.Answer();
            Ended(*slot, failure, answer.Status, answer.LastModified);
        }
    }

    // Lets held transfers go on once the budget allows; true when some stay held.
    bool ReleaseHeld() {
        bool held = false;
        for (auto& slot : FSlots) {
            if (!slot->Added || !slot->Request.Held())
                continue;
            if (FPacer.Wait().count() > 0) {
                held = true;
                continue;
            }
            slot->Request.Release();
            curl_easy_pause(slot->Easy.Get(), CURLPAUSE_CONT); // may hand the held piece over at once
            held |= slot->Request.Held();
        }
        return held;
    }

    TSlot* SlotOf(CURL* easy) {
        for (auto& slot : FSlots)
            if (slot->Easy.Get() == easy)
                return slot.get();
        throw std::logic_error("unknown transfer");
    }

    void Release(TSlot& slot, bool abandon, bool keep = true) {
        if (slot.Added)
            curl_multi_remove_handle(FMulti.Get(), slot.Easy.Get());
        slot.Added = false;
        if (abandon && slot.Job)
            slot.Job->Abandon(keep);
        if (slot.Job && slot.Download)
            slot.Download->WriteFailed = slot.Job->WriteFailed();
        slot.Job.reset();
        slot.Download = nullptr;
        slot.Fetch = nullptr;
    }

    template <class T> void Finish(T& job, std::exception_ptr failure) {
        job.Done = true;
        job.Failure = failure;
        ++FFinished;
    }

    TCurlMulti FMulti;
    TRatePacer FPacer;
    std::vector<std::unique_ptr<TSlot>> FSlots;
    std::size_t FFinished = 0; // downloads done since the last Wait
};

} // namespace

std::unique_ptr<TDownloadBatch> NewDownloadBatch(std::size_t transfers, uint64_t bytesPerSecond) {
    return std::make_unique<TCurlBatch>(transfers, bytesPerSecond);
}

} // namespace tavik
