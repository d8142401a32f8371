/* Helpers of the profile region tests: profiles of both forms, mask copies, exception checks and
 * the index run of a world segment worked out point by point. */
#ifndef ROI_PROFILE_TEST_UTILS_H
#define ROI_PROFILE_TEST_UTILS_H

#include <QdkVisionLib/Common/MaskProfile.h>

#include <kApi/kArray1.h>
#include <kApi/kObject.h>
#include <Qo/QoException.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace roiprofiletest
{
const char* const kPath = "QdkVisionLib/Common/MaskProfile";
const double kNullD = -DBL_MAX;

inline kPoint64f Pt(double x, double z)
{
    kPoint64f p;
    p.x = x;
    p.y = z;
    return p;
}

inline Qvl::Point2d<double> V(double x, double z)
{
    Qvl::Point2d<double> p;
    p.x = x;
    p.y = z;
    return p;
}

inline Qvl::Region2d<double> Rect(double x, double z, double width, double height, double zAngle = 0.0)
{
    Qvl::Region2d<double> r;
    r.x = x;
    r.y = z;
    r.width = width;
    r.height = height;
    r.zAngle = zAngle;
    return r;
}

inline Qvl::AnnularSector2d<double> Ring(double cx, double cz, double inner, double outer, double start = 0.0,
                                         double range = 360.0)
{
    Qvl::AnnularSector2d<double> s;
    s.innerRadius = inner;
    s.outerRadius = outer;
    s.startAngle = start;
    s.angleRange = range;
    s.centerX = cx;
    s.centerY = cz;
    return s;
}

inline Qvl::EllipticalSector2d<double> Ellipse(double cx, double cz, double innerX, double innerY, double outerX,
                                               double outerY, double start = 0.0, double range = 360.0,
                                               double rotation = 0.0)
{
    Qvl::EllipticalSector2d<double> s;
    s.innerLengthY = innerY;
    s.innerLengthX = innerX;
    s.outerLengthY = outerY;
    s.outerLengthX = outerX;
    s.startAngle = start;
    s.angleRange = range;
    s.rotation = rotation;
    s.centerX = cx;
    s.centerY = cz;
    return s;
}

/* A uniform profile of k16s heights. */
inline Qvl::Profile UniformProfile(kPoint64f offset, kPoint64f scale, const std::vector<k16s>& heights)
{
    Qvl::Profile p(offset, scale);
    p.AddLayer(kTypeOf(k16s), (unsigned int)heights.size(), nullptr);
    k16s* data = (k16s*)kArray1_Data(p.layers[0].Get());
    for (size_t i = 0; i < heights.size(); ++i) data[i] = heights[i];
    return p;
}

/* A raw profile of (x, z) pairs. */
inline Qvl::Profile RawProfile(kPoint64f offset, kPoint64f scale, const std::vector<kPoint16s>& points)
{
    Qvl::Profile p(offset, scale);
    p.AddLayer(kTypeOf(kPoint16s), (unsigned int)points.size(), nullptr);
    kPoint16s* data = (kPoint16s*)kArray1_Data(p.layers[0].Get());
    for (size_t i = 0; i < points.size(); ++i) data[i] = points[i];
    return p;
}

inline std::vector<uint8_t> MaskOf(Qvl::RoiProfile& roi)
{
    void* mask = roi.GetMask().Get();
    EXPECT_NE(mask, nullptr);
    if (!mask) return {};
    EXPECT_EQ(kArray1_ItemType(mask), kTypeOf(k8u));
    const uint8_t* data = (const uint8_t*)kArray1_Data(mask);
    return std::vector<uint8_t>(data, data + kArray1_Count(mask));
}

/* Runs `f` and checks that it throws Qo::Exception with this status and function. */
inline void ExpectQoThrow(const std::function<void()>& f, kStatus status, const char* function)
{
    try
    {
        f();
        ADD_FAILURE() << "no exception, expected " << function << " " << status;
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_EQ(e.Status(), status) << function;
        EXPECT_STREQ(e.Function(), function);
        EXPECT_STREQ(e.File(), kPath);
    }
}

inline void ExpectSegment(const Qvl::RunLength<int>& s, int start, int length)
{
    EXPECT_EQ(s.start, start);
    EXPECT_EQ(s.length, length);
}

/* The indices i of a frame of `count` points whose position offset + i * scale lies within
 * [start - tolerance, start + length + tolerance], as one run; length 0 when there is none. */
inline Qvl::RunLength<int> IndicesOf(double start, double length, unsigned int count, double offset, double scale,
                                     double tolerance = 0.0005)
{
    int first = -1;
    int last = -2;
    for (unsigned int i = 0; i < count; ++i)
    {
        const double x = offset + i * scale;
        if (x >= start - tolerance && x <= start + length + tolerance)
        {
            if (first < 0) first = (int)i;
            last = (int)i;
        }
    }
    Qvl::RunLength<int> r;
    r.start = first < 0 ? 0 : first;
    r.length = first < 0 ? 0 : last - first + 1;
    return r;
}
}

#endif
