/* Failure injection: a platform call fails by name on its n-th call; calls are counted. */
#include "kObjectImpl.h"
#include <mutex>
#include <unordered_map>
#include <vector>

namespace xk
{
__attribute__((visibility("default"))) std::atomic<int> faultActive{0};
}

namespace
{
struct Arm
{
    k64u nth;
    kStatus status;
};

struct Faults
{
    std::mutex mutex;
    bool counting = false;
    std::unordered_map<std::string, std::vector<Arm>> armed;
    std::unordered_map<std::string, k64u> counts;
};

Faults& TheFaults()
{
    static Faults* faults = new Faults;   // fault points may run during exit
    return *faults;
}

/* Called with the mutex held. */
void UpdateActive(Faults& f)
{
    xk::faultActive.store(f.counting || !f.armed.empty() ? 1 : 0, std::memory_order_relaxed);
}
}

kFx(void) kFault_Reset(void)
{
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.armed.clear();
    f.counts.clear();
    UpdateActive(f);
}

kFx(void) kFault_Arm(const kChar* call, k64u nth, kStatus status)
{
    if (!call || nth == 0) return;
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.armed[call].push_back(Arm{nth, status});
    UpdateActive(f);
}

kFx(void) kFault_SetCounting(kBool enabled)
{
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.counting = enabled != kFALSE;
    UpdateActive(f);
}

kFx(k64u) kFault_Count(const kChar* call)
{
    if (!call) return 0;
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    auto it = f.counts.find(call);
    return it == f.counts.end() ? 0 : it->second;
}

kFx(kStatus) xkFault_Hit(const kChar* call)
{
    if (!call) return kOK;
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    auto armed = f.armed.find(call);
    // Armed calls are counted even while counting is off, so the n-th call can be found.
    if (!f.counting && armed == f.armed.end()) return kOK;
    k64u n = ++f.counts[call];
    if (armed != f.armed.end())
    {
        for (const Arm& arm : armed->second)
        {
            if (arm.nth == n) return arm.status;
        }
    }
    return kOK;
}
