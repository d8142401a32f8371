/* Failure injection: a platform call fails by name on its n-th call; calls are counted. */
#include "kObjectImpl.h"
#include <cstdio>
#include <cstring>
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
    k64u anyNth = 0;          /* 0: no pass of any call is armed */
    kStatus anyStatus = kOK;
    k64u anyPasses = 0;
    std::string anyFailed;    /* the call that failed for the any-arm */
};

Faults& TheFaults()
{
    static Faults* faults = new Faults;   // fault points may run during exit
    return *faults;
}

/* A failing release keeps its object (its caller may try again), so failing one in a sweep
 * would only leave the object behind. */
bool IsRelease(const char* call)
{
    return std::strcmp(call, "kObject_Destroy") == 0 || std::strcmp(call, "kObject_Dispose") == 0 ||
           std::strcmp(call, "xkObject_DestroyImpl") == 0 || std::strcmp(call, "QdkDriver_DestroyTool") == 0;
}

/* Called with the mutex held. */
void UpdateActive(Faults& f)
{
    xk::faultActive.store(f.counting || !f.armed.empty() || f.anyNth ? 1 : 0, std::memory_order_relaxed);
}
}

kFx(void) kFault_Reset(void)
{
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.armed.clear();
    f.counts.clear();
    f.anyNth = 0;
    f.anyPasses = 0;
    f.anyFailed.clear();
    UpdateActive(f);
}

kFx(void) kFault_ArmAny(k64u nth, kStatus status)
{
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.anyNth = nth;
    f.anyStatus = status;
    f.anyPasses = 0;
    f.anyFailed.clear();
    UpdateActive(f);
}

kFx(k64u) kFault_AnyPasses(void)
{
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.anyPasses;
}

kFx(kStatus) kFault_AnyFailed(kChar* call, kSize capacity)
{
    if (!call || capacity == 0) return kERROR_PARAMETER;
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    std::snprintf(call, capacity, "%s", f.anyFailed.c_str());
    return kOK;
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
    if (f.anyNth && !IsRelease(call) && ++f.anyPasses == f.anyNth)
    {
        f.anyFailed = call;
        return f.anyStatus;
    }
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
