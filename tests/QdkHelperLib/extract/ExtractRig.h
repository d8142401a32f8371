/* Shared pieces of the point-extraction tests: a counting allocator, a tool object, and surface and
 * profile inputs built from formulas. */
#ifndef EXTRACT_RIG_H
#define EXTRACT_RIG_H

#include <QdkHelperLib/QhlInputUtils.h>
#include <Qdk/QdkDriver.h>
#include <kApi/kArrayList.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace extracttest
{
constexpr k64f kPi = 3.14159265358979323846;

/* A counting allocator for the life of the object. */
struct Counting
{
    kAlloc alloc = kNULL;
    Counting();
    ~Counting();
    k64s Blocks() const { return kCountingAlloc_Blocks(alloc); }
};

/* A bare tool object of the framework's base class, allocated from `alloc`. */
struct Tool
{
    kAssembly assembly = kNULL;
    QdkTool tool = kNULL;
    explicit Tool(kAlloc alloc = kNULL);
    ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;
};

/* A tool input holding one surface item (source 0). Heights come from height(c, r); intensity from
 * intensity(c, r) when given. `raw` makes a raw-point surface (heights in z). */
struct Surface
{
    kObject message = kNULL;
    QdkSensorInfo sensor = kNULL;
    QdkToolInput input = kNULL;
    QdkInputItem item = kNULL;
    kSize columns, rows;
    kPoint3d64f scale, offset;

    Surface(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset,
            const std::function<k16s(kSize, kSize)>& height,
            const std::function<k8u(kSize, kSize)>& intensity = nullptr, bool raw = false);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    k16s HeightAt(kSize c, kSize r) const;
    k8u IntensityAt(kSize c, kSize r) const;   /* 0 without intensity */
};

/* A tool input holding one profile item: uniform heights (x = index), or raw (x, z) pairs. */
struct Profile
{
    kObject message = kNULL;
    QdkSensorInfo sensor = kNULL;
    QdkToolInput input = kNULL;
    QdkInputItem item = kNULL;
    kPoint3d64f scale, offset;

    Profile(const std::vector<k16s>& heights, kPoint3d64f scale, kPoint3d64f offset);
    Profile(const std::vector<kPoint16s>& points, kPoint3d64f scale, kPoint3d64f offset);
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

private:
    void Attach(QdkDataType type);
};

template <typename T>
std::vector<T> Items(kArrayList list)
{
    if (!list) return {};
    const T* data = static_cast<const T*>(kArrayList_Data(list));
    return std::vector<T>(data, data + kArrayList_Count(list));
}

/* Arms one platform call to fail on its n-th call from now; disarmed by the destructor. */
struct FaultGuard
{
    FaultGuard(const char* call, k64u nth, kStatus status);
    ~FaultGuard();
};
}

#endif
