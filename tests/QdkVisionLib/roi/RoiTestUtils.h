/* Small helpers shared by the region tests: frames, surfaces, mask copies and slice control. */
#ifndef ROI_TEST_UTILS_H
#define ROI_TEST_UTILS_H

#include <QdkVisionLib/Common/MaskUniformSurface.h>

#include <kApi/kArray2.h>
#include <kApi/kObject.h>
#include <kApi/kParallel.h>
#include <Qo/QoException.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace roitest
{
inline kPoint64f Pt(double x, double y)
{
    kPoint64f p;
    p.x = x;
    p.y = y;
    return p;
}

inline Qvl::Point2d<double> V(double x, double y)
{
    Qvl::Point2d<double> p;
    p.x = x;
    p.y = y;
    return p;
}

/* The frame of most cases: 100 by 100 cells of 0.1 mm from (0, 0). */
const unsigned int kFrame = 100;
const kPoint64f kScale = {0.1, 0.1};
const kPoint64f kOrigin = {0.0, 0.0};

/* Sets the executor's slice count for one scope. */
class SliceCount
{
public:
    explicit SliceCount(kSize count) { EXPECT_EQ(kParallel_SetSliceCount(count), kOK); }
    ~SliceCount() { kParallel_SetSliceCount(0); }
};

/* A copy of a region's mask: rows by columns of 0/1 cells. */
struct Mask
{
    int rows = 0;
    int columns = 0;
    std::vector<uint8_t> cells;
    bool null = true;

    uint8_t At(int r, int c) const { return cells[(size_t)r * (size_t)columns + (size_t)c]; }
    size_t Count() const
    {
        size_t n = 0;
        for (uint8_t v : cells) n += v != 0;
        return n;
    }
    bool operator==(const Mask& o) const
    {
        return null == o.null && rows == o.rows && columns == o.columns && cells == o.cells;
    }
};

inline Mask CopyMask(void* array)
{
    Mask m;
    if (!array) return m;
    m.null = false;
    m.rows = (int)kArray2_Length(array, 0);
    m.columns = (int)kArray2_Length(array, 1);
    const uint8_t* data = (const uint8_t*)kArray2_Data(array);
    m.cells.assign(data, data + (size_t)m.rows * (size_t)m.columns);
    return m;
}

inline Mask GetMask(Qvl::ROI& roi)
{
    return CopyMask(roi.GetMask().Get());
}

/* Builds a fresh region with `make` under each slice count and checks that every count gives
 * the same bytes; returns the single-slice mask. */
inline Mask MaskUnderSlicings(const std::function<std::shared_ptr<Qvl::ROI>()>& make,
                              std::vector<kSize> counts = {1, 3, 7, 64})
{
    Mask first;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        SliceCount slices(counts[i]);
        std::shared_ptr<Qvl::ROI> roi = make();
        Mask m = GetMask(*roi);
        if (i == 0)
            first = m;
        else
            EXPECT_TRUE(m == first) << "slice count " << counts[i] << " changes the mask";
    }
    return first;
}

/* A kArray2 of `type` filled with `value`. */
template <typename T>
Qo::Object<void*> MakeArray(kType type, int rows, int columns, T value)
{
    Qo::Object<void*> a;
    EXPECT_EQ(kArray2_Construct(a.Ref(), type, (kSize)rows, (kSize)columns, kNULL), kOK);
    T* data = (T*)kArray2_Data(a.Get());
    for (size_t i = 0; i < (size_t)rows * (size_t)columns; ++i) data[i] = value;
    return a;
}

template <typename T>
void SetCell(void* array, int r, int c, T value)
{
    ((T*)kArray2_Data(array))[(size_t)r * kArray2_Length(array, 1) + (size_t)c] = value;
}

/* A surface with the frame's cell size, heights and optionally intensity. */
inline Qvl::Surface MakeSurface(int rows, int columns, kPoint64f offset, k16s height, bool intensity = false,
                                k8u value = 0, kPoint64f scale = kScale)
{
    Qvl::Surface s;
    s.scale.x = scale.x;
    s.scale.y = scale.y;
    s.scale.z = 0.01;
    s.offset.x = offset.x;
    s.offset.y = offset.y;
    s.offset.z = 0.0;
    s.layers.push_back(MakeArray<k16s>(kTypeOf(k16s), rows, columns, height));
    if (intensity) s.layers.push_back(MakeArray<k8u>(kTypeOf(k8u), rows, columns, value));
    return s;
}

/* Runs `f` and checks that it throws Qo::Exception with this status, path and function. */
inline void ExpectQoThrow(const std::function<void()>& f, kStatus status, const char* function,
                          const char* path = "QdkVisionLib/Common/MaskUniformSurface")
{
    try
    {
        f();
        ADD_FAILURE() << "no exception, expected " << function;
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_EQ(e.Status(), status);
        EXPECT_STREQ(e.Function(), function);
        EXPECT_STREQ(e.File(), path);
    }
}

inline void ExpectBox(const Qvl::Rect2d<int>& box, int x, int y, int width, int height)
{
    EXPECT_EQ(box.x, x);
    EXPECT_EQ(box.y, y);
    EXPECT_EQ(box.width, width);
    EXPECT_EQ(box.height, height);
}

inline void ExpectRegion(const Qvl::Region2d<double>& r, double x, double y, double width, double height,
                         double tolerance = 1e-9)
{
    EXPECT_NEAR(r.x, x, tolerance);
    EXPECT_NEAR(r.y, y, tolerance);
    EXPECT_NEAR(r.width, width, tolerance);
    EXPECT_NEAR(r.height, height, tolerance);
    EXPECT_EQ(r.zAngle, 0.0);
}
}

#endif
