/* Arrays, surfaces and a leak-checking fixture for the smoothing, collection, gap-filling and
 * resampling tests. */
#ifndef FILTERS2_TEST_UTILS_H
#define FILTERS2_TEST_UTILS_H

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kApi.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>
#include <Qo/QoException.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace filters2
{
const short N = -32768;   // null height

/* Every case starts with a clean fault state and must release every object it made. */
class FilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Whatever objects these three calls bring to life belong to the baseline, because the
        // count is read after them.
        kFault_Reset();
        kAlloc_App();
        kAlloc_System();
        liveBefore = kObject_LiveCount();
    }
    void TearDown() override
    {
        // The test body's locals are already destroyed here, so a surplus is a real leak. The
        // reset disarms a fault left behind by an assertion that returned early.
        kFault_Reset();
        EXPECT_EQ(kObject_LiveCount(), liveBefore) << "objects leaked";
    }
    kSize liveBefore = 0;
};

// Fills the cells row by row. Surplus values are ignored, and cells without a value are not
// written here. T must have the size of one cell of type, since the data pointer is cast
// unchecked.
template <typename T>
inline Qo::Object<void*> Array(kType type, int rows, int columns, const std::vector<T>& values)
{
    Qo::Object<void*> a;
    EXPECT_EQ(kArray2_Construct(a.Ref(), type, (kSize)rows, (kSize)columns, kNULL), kOK);
    T* data = (T*)kArray2_Data(a.Get());
    for (size_t i = 0; i < values.size() && i < (size_t)rows * (size_t)columns; ++i) data[i] = values[i];
    return a;
}

inline Qo::Object<void*> Heights(int rows, int columns, const std::vector<short>& values)
{
    return Array<short>(kTypeOf(k16s), rows, columns, values);
}

inline Qo::Object<void*> Bytes(int rows, int columns, const std::vector<k8u>& values)
{
    return Array<k8u>(kTypeOf(k8u), rows, columns, values);
}

// Copies the cells out in row order, so the vector outlives the array. T must match the cell type.
template <typename T>
inline std::vector<T> Values(void* a)
{
    const T* data = (const T*)kArray2_Data(a);
    return std::vector<T>(data, data + kArray2_Count(a));
}

inline std::vector<short> HeightValues(const Qo::Object<void*>& a) { return Values<short>(a.Get()); }
inline std::vector<k8u> ByteValues(const Qo::Object<void*>& a) { return Values<k8u>(a.Get()); }

/* Runs f and gives the status and function of the Qo::Exception it throws (status 1: none). */
struct Thrown
{
    kStatus status = kOK;
    std::string function;
    std::string file;
};

// Exceptions of other types pass through to the test runner.
inline Thrown Catch(const std::function<void()>& f)
{
    Thrown t;
    try
    {
        f();
    }
    catch (const Qo::Exception& e)
    {
        t.status = e.Status();
        t.function = e.Function();
        t.file = e.File();
    }
    return t;
}

/* A deterministic generator for fixtures. */
struct Lcg
{
    uint64_t state;
    explicit Lcg(uint64_t seed) : state(seed) {}
    uint32_t Next()
    {
        // The product wraps modulo 2^64 by design. The low bits of such a generator repeat soon,
        // so the top 31 are returned.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(state >> 33);
    }
    // Both ends are included.
    int Range(int low, int high) { return low + (int)(Next() % (uint32_t)(high - low + 1)); }
};

inline std::vector<short> RandomHeights(Lcg& g, size_t n, int low, int high, int nullPercent)
{
    std::vector<short> v(n);
    // A null cell uses one draw and any other cell two, so changing the order changes every later
    // value of the seed. Range(0, 99) makes 0 percent mean no nulls and 100 all nulls.
    for (size_t i = 0; i < n; ++i) v[i] = g.Range(0, 99) < nullPercent ? N : (short)g.Range(low, high);
    return v;
}
}

#endif
