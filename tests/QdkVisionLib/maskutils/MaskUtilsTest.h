/* Helpers of the mask utility tests: arrays to and from OpenCV, allocators that count, slice and
 * fault control, exception checks. */
#ifndef MASK_UTILS_TEST_H
#define MASK_UTILS_TEST_H

#include <QdkVisionLib/Common/MaskUniformSurface.h>

#include <kApi/kArray2.h>
#include <kApi/kObject.h>
#include <kApi/kParallel.h>
#include <Qo/QoException.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace mutest
{
inline Qvl::Rect2d<int> R(int x, int y, int width, int height)
{
    Qvl::Rect2d<int> r;
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    return r;
}

/* Box equality with both boxes in the failure message. */
inline ::testing::AssertionResult SameBox(const Qvl::Rect2d<int>& a, const Qvl::Rect2d<int>& b)
{
    if (a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "{" << a.x << ", " << a.y << ", " << a.width << ", " << a.height
                                         << "} against {" << b.x << ", " << b.y << ", " << b.width << ", "
                                         << b.height << "}";
}

inline kPoint64f Pt(double x, double y)
{
    kPoint64f p;
    p.x = x;
    p.y = y;
    return p;
}

/* Slice counts that every parallel case runs under: one slice, a few, more than rows. */
const std::vector<kSize> kSlicings = {1, 3, 7, 64};

class SliceCount
{
public:
    explicit SliceCount(kSize count) { EXPECT_EQ(kParallel_SetSliceCount(count), kOK); }
    ~SliceCount() { kParallel_SetSliceCount(0); }
};

class FaultScope
{
public:
    FaultScope(const char* call, k64u nth, kStatus status)
    {
        kFault_Reset();
        kFault_Arm(call, nth, status);
    }
    ~FaultScope() { kFault_Reset(); }
};

/* An allocator whose blocks can be counted, released at the end of the scope. */
class CountingAlloc
{
public:
    CountingAlloc() { EXPECT_EQ(kCountingAlloc_Construct(&_alloc, kAlloc_App()), kOK); }
    ~CountingAlloc() { kObject_Destroy(_alloc); }
    CountingAlloc(const CountingAlloc&) = delete;
    CountingAlloc& operator=(const CountingAlloc&) = delete;
    operator kAlloc() const { return _alloc; }
    k64s Blocks() const { return kCountingAlloc_Blocks(_alloc); }

private:
    kAlloc _alloc = nullptr;
};

inline int CvTypeOf(void* array)
{
    const kType t = kArray2_ItemType(array);
    if (t == kTypeOf(k8u)) return CV_8U;
    if (t == kTypeOf(k16s)) return CV_16S;
    if (t == kTypeOf(k16u)) return CV_16U;
    if (t == kTypeOf(k32s)) return CV_32S;
    ADD_FAILURE() << "no matching OpenCV type";
    return CV_8U;
}

inline kType KTypeOf(int cvType)
{
    switch (cvType)
    {
    case CV_8U: return kTypeOf(k8u);
    case CV_16S: return kTypeOf(k16s);
    case CV_16U: return kTypeOf(k16u);
    case CV_32S: return kTypeOf(k32s);
    default: ADD_FAILURE() << "no matching item type"; return kTypeOf(k8u);
    }
}

/* A copy of a kArray2 as a matrix of rows by columns. */
inline cv::Mat ToMat(void* array)
{
    const int rows = (int)kArray2_Length(array, 0);
    const int columns = (int)kArray2_Length(array, 1);
    if (rows == 0 || columns == 0) return cv::Mat(rows, columns, CvTypeOf(array));
    return cv::Mat(rows, columns, CvTypeOf(array), kArray2_Data(array)).clone();
}

inline Qo::Object<void*> FromMat(const cv::Mat& m, kAlloc alloc = nullptr)
{
    Qo::Object<void*> a;
    EXPECT_EQ(kArray2_Construct(a.Ref(), KTypeOf(m.type()), (kSize)m.rows, (kSize)m.cols, alloc), kOK);
    if (m.cols == 0) return a;   // no cells: the array has no data to copy into
    for (int r = 0; r < m.rows; ++r)
        std::memcpy((k8u*)kArray2_Data(a.Get()) + (size_t)r * m.cols * m.elemSize(), m.ptr(r),
                    (size_t)m.cols * m.elemSize());
    return a;
}

inline Qo::Object<void*> Array8u(int rows, int columns, const std::vector<int>& values)
{
    cv::Mat m(rows, columns, CV_8U);
    for (int i = 0; i < rows * columns; ++i) m.data[i] = (uchar)values[(size_t)i];
    return FromMat(m);
}

/* Same size, type and bytes. */
inline ::testing::AssertionResult SameMat(const cv::Mat& actual, const cv::Mat& expected)
{
    if (actual.size() != expected.size() || actual.type() != expected.type())
        return ::testing::AssertionFailure() << "size or type differs: " << actual.rows << "x" << actual.cols
                                             << " against " << expected.rows << "x" << expected.cols;
    if (actual.cols == 0) return ::testing::AssertionSuccess();   // rows without bytes
    for (int r = 0; r < actual.rows; ++r)
    {
        if (std::memcmp(actual.ptr(r), expected.ptr(r), (size_t)actual.cols * actual.elemSize()) != 0)
            return ::testing::AssertionFailure() << "row " << r << " differs";
    }
    return ::testing::AssertionSuccess();
}

/* Random cells: 0 and 1, 0 and 255, or any byte. */
enum class Fill { Binary, Byte255, AnyByte };

inline cv::Mat RandomMask(cv::RNG& rng, int rows, int columns, Fill fill)
{
    cv::Mat m(rows, columns, CV_8U);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const int v = rng.uniform(0, 256);
            m.at<uchar>(r, c) = fill == Fill::AnyByte ? (uchar)v : (uchar)((v & 1) ? (fill == Fill::Binary ? 1 : 255) : 0);
        }
    return m;
}

/* Runs `f`; it must throw Qo::Exception with this status and function of the mask unit. */
inline void ExpectQoThrow(const std::function<void()>& f, kStatus status, const char* function)
{
    try
    {
        f();
        ADD_FAILURE() << "no exception, expected " << function << " to throw " << status;
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_EQ(e.Status(), status) << function;
        EXPECT_STREQ(e.Function(), function);
        EXPECT_STREQ(e.File(), "QdkVisionLib/Common/MaskUniformSurface");
    }
}
}

#endif
