/* Starts the default pool in a fresh process and prints what it got: "count N", then whether one
 * execution covered its rows under valid worker indices, then the answers of a later resize to
 * the same and to another size. "--set N" sets the size before the start. */
#include <kApi/kParallel.h>
#include <kApi/kThreadPool.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct Rows
{
    std::vector<std::atomic<int>> hits = std::vector<std::atomic<int>>(500);
    std::atomic<int> bad{0};
    kSize workers = 0;
};

kStatus Count(void* receiver, void*, kParallelArgs* args)
{
    Rows* r = static_cast<Rows*>(receiver);
    if (kParallelArgs_WorkerIndex(args) >= r->workers) r->bad++;
    for (kSize i = kParallelArgs_Begin(args, 0, 500); i < kParallelArgs_End(args, 0, 500); ++i) r->hits[i]++;
    return kOK;
}
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--set") == 0)
    {
        std::printf("set %d\n", (int)kThreadPool_SetDefaultCount((kSize)std::strtoul(argv[2], nullptr, 10)));
    }
    const kSize count = kThreadPool_Count(kThreadPool_Default());
    std::printf("count %zu\n", (size_t)count);

    Rows rows;
    rows.workers = count;
    bool good = kParallel_Execute(Count, &rows, nullptr) == kOK && rows.bad.load() == 0;
    for (auto& h : rows.hits) good = good && h.load() == 1;
    std::printf("run %s\n", good ? "good" : "bad");
    std::printf("same %d other %d\n", (int)kThreadPool_SetDefaultCount(count), (int)kThreadPool_SetDefaultCount(count + 1));
    return 0;
}
