// Builds, composes, inverts, fits and stores affine transforms. Translate, Scale and Rotate act
// after what the frame already holds, so the order of calls is the order in which a point meets
// them; composition through operator* follows the same rule. A default frame holds nulls, so these
// steps need SetIdentity, a SetFrame or RotateAroundPoint before them. The fit from point pairs
// rests on OpenCV's singular value decomposition, and Serialize and Deserialize must keep to the
// same order of version and values.
#define QO_SOURCE_PATH "QdkVisionLib/Alignment/RefFrame"

#include <QdkVisionLib/Alignment/RefFrame.h>
#include <Qo/QoException.h>
#include <Qo/QoObject.h>
#include <kApi/kArray1.h>
#include <kApi/kMemory.h>
#include <kApi/kSerializer.h>

#include <opencv2/core.hpp>

#include <cmath>

namespace Qvl
{
namespace
{
const k32u serialVersion = 1;

// R(r, c) of the column-major storage.
inline double R(const double* m, int r, int c)
{
    return m[c * 3 + r];
}
}

RefFrame::RefFrame()
{
    for (double& v : m)
    {
        v = GetNull<double>();
    }
}

RefFrame::RefFrame(double m0, double m1, double m2, double m3, double m4, double m5,
                   double m6, double m7, double m8, double m9, double m10, double m11)
    : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11}
{
}

void RefFrame::SetIdentity()
{
    for (double& v : m)
    {
        v = 0.0;
    }
    m[0] = m[4] = m[8] = 1.0;
}

void RefFrame::Translate(kPoint3d64f d)
{
    Translate(d.x, d.y, d.z);
}

void RefFrame::Translate(double dx, double dy, double dz)
{
    m[9] += dx;
    m[10] += dy;
    m[11] += dz;
}

void RefFrame::Scale(kPoint3d64f s)
{
    const double f[3] = {s.x, s.y, s.z};
    // The loop takes in column 3, the translation: a shift of 10 in x scaled by 2 becomes 20.
    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 4; ++col)
        {
            m[col * 3 + row] *= f[row];
        }
    }
}

RefFrame RefFrame::operator*(const RefFrame& b) const
{
    // This frame first, then b: R = Rb Ra, T = Rb Ta + Tb.
    RefFrame r;
    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 3; ++col)
        {
            r.m[col * 3 + row] = R(b.m, row, 0) * R(m, 0, col) + R(b.m, row, 1) * R(m, 1, col) +
                                 R(b.m, row, 2) * R(m, 2, col);
        }
        // The first frame's shift goes through b too: (1, 0, 0) followed by a 90 degree turn about
        // z and a shift of 5 in z gives (0, 1, 5). Only r is written, so the caller may assign the
        // product back to either operand.
        r.m[9 + row] = R(b.m, row, 0) * m[9] + R(b.m, row, 1) * m[10] + R(b.m, row, 2) * m[11] + b.m[9 + row];
    }
    return r;
}

RefFrame RefFrame::Mul(const RefFrame& a, const RefFrame& b)
{
    return a * b;
}

void RefFrame::Rotate(double angle, kPoint3d64f axis)
{
    // A quaternion carries half the angle: 90 degrees about z gives qz = qw = 0.7071, hence m[0] =
    // 0 and m[1] = 1. With an axis of length 2 the normalised quaternion would stand for about
    // 126.9 degrees.
    const double h = angle * M_PI / 180.0 / 2.0;
    const double s = std::sin(h);
    double qx = s * axis.x;
    double qy = s * axis.y;
    double qz = s * axis.z;
    double qw = std::cos(h);
    // The quaternion as a whole, not the axis, is normalised.
    const double len = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    qx /= len;
    qy /= len;
    qz /= len;
    qw /= len;

    const RefFrame rotation(1.0 - 2.0 * (qy * qy + qz * qz), 2.0 * (qx * qy + qw * qz), 2.0 * (qx * qz - qw * qy),
                            2.0 * (qx * qy - qw * qz), 1.0 - 2.0 * (qx * qx + qz * qz), 2.0 * (qy * qz + qw * qx),
                            2.0 * (qx * qz + qw * qy), 2.0 * (qy * qz - qw * qx), 1.0 - 2.0 * (qx * qx + qy * qy),
                            0.0, 0.0, 0.0);
    *this = *this * rotation;
}

void RefFrame::SetFrame(kPoint3d64f origin, double angle)
{
    SetIdentity();
    // Turn first, then shift; the other way round an origin of (5, 0) would itself be turned, by
    // 90 degrees to (0, 5).
    Rotate(angle, kPoint3d64f{0.0, 0.0, 1.0});
    Translate(origin);
}

void RefFrame::RotateAroundPoint(kPoint3d64f center, double angle)
{
    SetIdentity();
    // The centre goes to the origin, is turned there and goes back, so it maps to itself: about
    // (1, 0), 90 degrees takes (2, 0) to (1, 1).
    m[9] = -center.x;
    m[10] = -center.y;
    m[11] = -center.z;
    Rotate(angle, kPoint3d64f{0.0, 0.0, 1.0});
    Translate(center);
}

void RefFrame::Rotate(const Region3d<double>& region)
{
    const kPoint3d64f center{region.x + region.width / 2.0, region.y + region.height / 2.0,
                             region.z + region.depth / 2.0};
    RotateAroundPoint(center, region.zAngle);
}

void RefFrame::InvertOrtho()
{
    // The old shift and the transpose are held aside, since writing into m directly would
    // overwrite entries still to be read.
    const double t[3] = {m[9], m[10], m[11]};
    double r[9];
    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 3; ++col)
        {
            r[col * 3 + row] = R(m, col, row);
        }
    }
    for (int i = 0; i < 9; ++i)
    {
        m[i] = r[i];
    }
    for (int row = 0; row < 3; ++row)
    {
        // m already holds the transposed rotation here, which the new shift needs.
        m[9 + row] = -(R(m, row, 0) * t[0] + R(m, row, 1) * t[1] + R(m, row, 2) * t[2]);
    }
}

kPoint64f RefFrame::Apply(kPoint64f p) const
{
    return kPoint64f{m[0] * p.x + m[3] * p.y + m[9], m[1] * p.x + m[4] * p.y + m[10]};
}

kPoint3d64f RefFrame::Apply(kPoint3d64f p) const
{
    return kPoint3d64f{m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9],
                       m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10],
                       m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11]};
}

void RefFrame::ApplyN(const kPoint3d64f* in, unsigned int count, kPoint3d64f* out) const
{
    for (unsigned int i = 0; i < count; ++i)
    {
        out[i] = Apply(in[i]);
    }
}

void RefFrame::ApplyN(const Point3d<double>* in, unsigned int count, Point3d<double>* out) const
{
    for (unsigned int i = 0; i < count; ++i)
    {
        const kPoint3d64f p = Apply(kPoint3d64f{in[i].x, in[i].y, in[i].z});
        out[i].x = p.x;
        out[i].y = p.y;
        out[i].z = p.z;
    }
}

kPoint3d64f RefFrame::GetScale() const
{
    // Scale multiplies rows and this measures columns: a 90 degree turn about z followed by
    // Scale(2, 3, 1) reads back as (3, 2, 1). Signs are lost in the lengths.
    return kPoint3d64f{std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]),
                       std::sqrt(m[3] * m[3] + m[4] * m[4] + m[5] * m[5]),
                       std::sqrt(m[6] * m[6] + m[7] * m[7] + m[8] * m[8])};
}

kPoint3d64f RefFrame::GetColumn(unsigned int j) const
{
    if (j > 3)
    {
        return kPoint3d64f{GetNull<double>(), GetNull<double>(), GetNull<double>()};
    }
    return kPoint3d64f{m[j * 3], m[j * 3 + 1], m[j * 3 + 2]};
}

kPoint3d64f RefFrame::GetTranslation() const
{
    return GetColumn(3);
}

void RefFrame::SetFrame(const std::vector<kPoint64f>& a, const std::vector<kPoint64f>& b)
{
    if (a.size() < 2 || a.size() != b.size())
    {
        QoThrow(kERROR_FORMAT);
    }

    // Comes after the size check so that a throw there leaves the frame alone; it also sets the z
    // row and column, which the fit does not touch.
    SetIdentity();

    const double n = (double)a.size();
    kPoint64f cA{0.0, 0.0};
    kPoint64f cB{0.0, 0.0};
    for (size_t i = 0; i < a.size(); ++i)
    {
        cA.x += a[i].x;
        cA.y += a[i].y;
        cB.x += b[i].x;
        cB.y += b[i].y;
    }
    cA.x /= n;
    cA.y /= n;
    cB.x /= n;
    cB.y /= n;

    // H sums pa * pb^T over centred points, so its decomposition yields the turn alone, from b to
    // a.
    cv::Mat H = cv::Mat::zeros(2, 2, CV_64F);
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double pa[2] = {a[i].x - cA.x, a[i].y - cA.y};
        const double pb[2] = {b[i].x - cB.x, b[i].y - cB.y};
        for (int r = 0; r < 2; ++r)
        {
            for (int c = 0; c < 2; ++c)
            {
                H.at<double>(r, c) += pa[r] * pb[c];
            }
        }
    }

    cv::Mat w, U, Vt;
    cv::SVD::compute(H, w, U, Vt, cv::SVD::FULL_UV);
    // A mirror image fits best as a reflection; diag(1, d) turns it into a rotation.
    const double d = cv::determinant(U * Vt);
    cv::Mat D = cv::Mat::eye(2, 2, CV_64F);
    D.at<double>(1, 1) = d;
    const cv::Mat R2 = U * D * Vt;

    m[0] = R2.at<double>(0, 0);
    m[1] = R2.at<double>(1, 0);
    m[3] = R2.at<double>(0, 1);
    m[4] = R2.at<double>(1, 1);
    // T = cA - R * cB puts b's centroid on a's. For a = (1, 0), (1, 2) and b = (0, 0), (2, 0) the
    // turn is 90 degrees and T = (1, 0).
    m[9] = cA.x - R2.at<double>(0, 0) * cB.x - R2.at<double>(0, 1) * cB.y;
    m[10] = cA.y - R2.at<double>(1, 0) * cB.x - R2.at<double>(1, 1) * cB.y;
}

void RefFrame::Serialize(void** array) const
{
    if (array == nullptr)
    {
        QoThrow(kERROR_PARAMETER);
    }

    // Destroyed on the way out, serializer first.
    Qo::Object<void*> memory;
    Qo::Object<void*> serializer;
    QoTest(kMemory_Construct(memory.Ref(), nullptr));
    QoTest(kSerializer_Construct(serializer.Ref(), memory.Get(), nullptr, nullptr));

    QoTest(kSerializer_BeginWrite(serializer.Get(), kTypeOf(k16u), kFALSE));
    QoTest(kSerializer_Write32u(serializer.Get(), serialVersion));
    for (double v : m)
    {
        QoTest(kSerializer_Write64f(serializer.Get(), v));
    }
    QoTest(kSerializer_EndWrite(serializer.Get()));
    // Flushed before the length is taken, as bytes still held by the serializer would be missing
    // from the memory.
    QoTest(xkSerializer_FlushEx(serializer.Get(), kTRUE));

    const kSize length = kMemory_Length(memory.Get());
    QoTest(kArray1_Construct(array, kTypeOf(k8u), length, nullptr));
    // From here on the new array belongs to the caller, even if the copy throws.
    QoTest(kMemCopy(kArray1_Data(*array), kMemory_Data(memory.Get()), length));
}

void RefFrame::Deserialize(void* data, unsigned int size, void* allocator)
{
    Qo::Object<void*> memory;
    Qo::Object<void*> serializer;
    QoTest(kMemory_Construct(memory.Ref(), allocator));
    // The caller's bytes are read where they lie.
    QoTest(kMemory_Attach(memory.Get(), data, 0, size, size));
    QoTest(kSerializer_Construct(serializer.Ref(), memory.Get(), nullptr, allocator));

    QoTest(kSerializer_BeginRead(serializer.Get(), kTypeOf(k16u), kFALSE));
    k32u version = 0;   // any version is accepted
    // Read even though its value is not used, because the twelve values lie behind it.
    QoTest(kSerializer_Read32u(serializer.Get(), &version));
    // Into a copy, so that a failure leaves the frame as it was.
    double values[12];
    for (double& v : values)
    {
        QoTest(kSerializer_Read64f(serializer.Get(), &v));
    }
    QoTest(kSerializer_EndRead(serializer.Get()));

    for (int i = 0; i < 12; ++i)
    {
        m[i] = values[i];
    }
}

RobotPose::RobotPose(double, double, double, double, double, double)
{
}
}
