// Timers on the platform's timer: WM_TIMER of the utility window, delivered by whichever loop runs.
#include "forms/Controls.h"
#include "forms/win32/Win32Peers.h"

#include <algorithm>
#include <map>

namespace tavik::win32 {
namespace {

// Ticks already queued survive KillTimer; they find their timer here, or nothing.
std::map<UINT_PTR, TTimer*>& LiveTimers() {
    static std::map<UINT_PTR, TTimer*> timers;
    return timers;
}

class TWin32TimerPeer : public TTimerPeer {
public:
    explicit TWin32TimerPeer(TTimer& timer) : FId(NextId++) { LiveTimers()[FId] = &timer; }
    ~TWin32TimerPeer() override {
        Stop();
        LiveTimers().erase(FId);
    }
    void Start(int intervalMilliseconds) override {
        SetTimer(UtilityWindow(), FId, static_cast<UINT>(std::max(intervalMilliseconds, 1)), nullptr);
    }
    void Stop() override { KillTimer(UtilityWindow(), FId); }

private:
    static inline UINT_PTR NextId = 1;
    UINT_PTR FId;
};

} // namespace

void TickTimer(UINT_PTR id) {
    const auto found = LiveTimers().find(id);
    if (found != LiveTimers().end())
        found->second->Tick();
}

} // namespace tavik::win32

namespace tavik::backend {

std::unique_ptr<TTimerPeer> CreateTimerPeer(TTimer& timer) {
    return std::make_unique<win32::TWin32TimerPeer>(timer);
}

} // namespace tavik::backend
