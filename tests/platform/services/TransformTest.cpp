/*
 * Pins down the conventions of the 3D and 2D transforms: angles in degrees, right-handed rotation,
 * and each new step applied after those already in the transform. The tests start from the
 * identity, add steps with the same object as input and output, then map points and compare them
 * with positions worked out by hand or with std::cos and std::sin. Results computed along
 * different routes are compared within a tolerance, while in-place and separate outputs of one
 * operation must agree exactly.
 */
#include <kW3d/kW3dTransform3d.h>
#include <kW3d/kW3dTransform2d.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

namespace
{
// Needed because the sine and cosine of angles such as 90 degrees come out a rounding error away
// from 0 and 1.
const double kTol = 1e-12;
const double kPi = 3.141592653589793;

// The result starts at zero, so a failed call is reported by the expectation and still returns
// defined coordinates.
kPoint3d64f Apply(const kW3dTransform3d& t, kPoint3d64f p)
{
    kPoint3d64f q{};
    EXPECT_EQ(kW3dTransform3d_Apply(&t, p.x, p.y, p.z, &q.x, &q.y, &q.z), kOK);
    return q;
}

void ExpectNear(kPoint3d64f a, kPoint3d64f b)
{
    EXPECT_NEAR(a.x, b.x, kTol);
    EXPECT_NEAR(a.y, b.y, kTol);
    EXPECT_NEAR(a.z, b.z, kTol);
}

kW3dTransform3d Identity()
{
    kW3dTransform3d t;
    EXPECT_EQ(kW3dTransform3d_Identity(&t), kOK);
    return t;
}

TEST(Transform3d, IdentityLayout)
{
    kW3dTransform3d t = Identity();
    const double expected[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Reads the coefficients as twelve consecutive doubles from xx: three rows of four, with the
    // ones at indices 0, 5 and 10. A reordered or padded struct fails here.
    const double* m = &t.xx;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], expected[i]) << i;
}

// The axis need not have unit length, the angle is in degrees, and out is where the point in must
// land.
struct AxisCase { const char* name; double ax, ay, az, angle; kPoint3d64f in, out; };

TEST(Transform3d, RotationIsRightHanded)
{
    // The signs fix the handedness: a turn of +90 about z takes x to y. A turn of 120 about
    // (1,1,1) cycles the axes, x to y to z, and the axis (0,0,5) must act as (0,0,1), without
    // scaling the point.
    const AxisCase cases[] = {
        {"z +90: x to y", 0, 0, 1, 90, {1, 0, 0}, {0, 1, 0}},
        {"z -90: x to -y", 0, 0, 1, -90, {1, 0, 0}, {0, -1, 0}},
        {"x +90: y to z", 1, 0, 0, 90, {0, 1, 0}, {0, 0, 1}},
        {"y +90: z to x", 0, 1, 0, 90, {0, 0, 1}, {1, 0, 0}},
        {"(1,1,1) 120: x to y", 1, 1, 1, 120, {1, 0, 0}, {0, 1, 0}},
        {"non-unit axis (0,0,5)", 0, 0, 5, 180, {1, 2, 3}, {-1, -2, 3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        kW3dTransform3d t = Identity();
        ASSERT_EQ(kW3dTransform3d_Rotate(&t, c.ax, c.ay, c.az, c.angle, &t), kOK);
        ExpectNear(Apply(t, c.in), c.out);
    }
    kW3dTransform3d t = Identity(), out;
    // A zero axis has no direction and cannot be normalized, so it is refused.
    EXPECT_EQ(kW3dTransform3d_Rotate(&t, 0, 0, 0, 30, &out), kERROR_PARAMETER);
}

TEST(Transform3d, StepsApplyInCallOrder)
{
    /* Translate then rotate about z: p -> Rz(a) (p + d). */
    const double a = 30.0, dx = 1.5, dy = -2.0, dz = 0.25;
    kW3dTransform3d t = Identity();
    ASSERT_EQ(kW3dTransform3d_Translate(&t, dx, dy, dz, &t), kOK);
    ASSERT_EQ(kW3dTransform3d_Rotate(&t, 0, 0, 1, a, &t), kOK);
    const kPoint3d64f p{0.7, 3.1, -4.0};
    // The expected position is computed from the plain rotation formula, independent of the
    // transform's own coefficients.
    double c = std::cos(a * kPi / 180), s = std::sin(a * kPi / 180);
    double x = p.x + dx, y = p.y + dy;
    // The shift is turned along with the point here. In the opposite order below it is added after
    // the turn and stays as given.
    ExpectNear(Apply(t, p), kPoint3d64f{c * x - s * y, s * x + c * y, p.z + dz});

    /* Rotate then translate: p -> Rz(a) p + d. */
    kW3dTransform3d u = Identity();
    ASSERT_EQ(kW3dTransform3d_Rotate(&u, 0, 0, 1, a, &u), kOK);
    ASSERT_EQ(kW3dTransform3d_Translate(&u, dx, dy, dz, &u), kOK);
    ExpectNear(Apply(u, p), kPoint3d64f{c * p.x - s * p.y + dx, s * p.x + c * p.y + dy, p.z + dz});

    /* Rotation about a point: translate(-q), rotate, translate(+q) keeps q fixed. */
    const kPoint3d64f q{10, 20, 0};
    kW3dTransform3d r = Identity();
    kW3dTransform3d_Translate(&r, -q.x, -q.y, -q.z, &r);
    kW3dTransform3d_Rotate(&r, 0, 0, 1, 90, &r);
    kW3dTransform3d_Translate(&r, q.x, q.y, q.z, &r);
    ExpectNear(Apply(r, q), q);
    // Traced: minus q gives (1, 0, 5), the quarter turn gives (0, 1, 5), and plus q gives (10, 21,
    // 5).
    ExpectNear(Apply(r, kPoint3d64f{11, 20, 5}), kPoint3d64f{10, 21, 5});
}

// Uses a shift by (1, 0, 0) and a quarter turn, which do not commute, so the image of the origin
// tells which operand acted first.
TEST(Transform3d, MulAppliesTheFirstOperandFirst)
{
    kW3dTransform3d a = Identity(), b = Identity(), ab, ba;
    kW3dTransform3d_Translate(&a, 1, 0, 0, &a);
    kW3dTransform3d_Rotate(&b, 0, 0, 1, 90, &b);
    ASSERT_EQ(kW3dTransform3d_Mul(&a, &b, &ab), kOK);
    ASSERT_EQ(kW3dTransform3d_Mul(&b, &a, &ba), kOK);
    ExpectNear(Apply(ab, kPoint3d64f{0, 0, 0}), kPoint3d64f{0, 1, 0});   /* moved, then turned */
    ExpectNear(Apply(ba, kPoint3d64f{0, 0, 0}), kPoint3d64f{1, 0, 0});   /* turned, then moved */

    /* Aliased outputs give the same result. */
    kW3dTransform3d a2 = a, b2 = b;
    // The output is first the left operand, then the right. A product that stored coefficients
    // while still reading its inputs would mix old and new values, so exact equality with ab is
    // required.
    ASSERT_EQ(kW3dTransform3d_Mul(&a2, &b, &a2), kOK);
    ASSERT_EQ(kW3dTransform3d_Mul(&a, &b2, &b2), kOK);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ((&a2.xx)[i], (&ab.xx)[i]);
        EXPECT_EQ((&b2.xx)[i], (&ab.xx)[i]);
    }
}

TEST(Transform3d, ApplyManyInPlace)
{
    kW3dTransform3d t = Identity();
    // An axis along none of the coordinate axes makes every output coordinate depend on all three
    // inputs, so overwriting x too early in place would spoil y and z.
    kW3dTransform3d_Rotate(&t, 1, 2, 3, 47, &t);
    kW3dTransform3d_Translate(&t, 5, -6, 7, &t);
    kPoint3d64f points[4] = {{1, 2, 3}, {-4, 5, 0}, {0, 0, 0}, {1e3, -1e3, 2}};
    kPoint3d64f separate[4];
    ASSERT_EQ(kW3dTransform3d_ApplyNPoint3d64f(&t, points, 4, separate), kOK);
    // Checks the array call against the single-point call; this must run before the in-place call
    // below replaces the input points.
    for (int i = 0; i < 4; ++i) ExpectNear(separate[i], Apply(t, points[i]));
    ASSERT_EQ(kW3dTransform3d_ApplyNPoint3d64f(&t, points, 4, points), kOK);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(points[i].x, separate[i].x);
        EXPECT_EQ(points[i].y, separate[i].y);
        EXPECT_EQ(points[i].z, separate[i].z);
    }
    // With a count of zero, null arrays are accepted; with a count of two, a null input is
    // refused.
    EXPECT_EQ(kW3dTransform3d_ApplyNPoint3d64f(&t, nullptr, 0, nullptr), kOK);
    EXPECT_EQ(kW3dTransform3d_ApplyNPoint3d64f(&t, nullptr, 2, points), kERROR_PARAMETER);
}

TEST(Transform3d, NullArgumentsAreRefused)
{
    kW3dTransform3d t = Identity();
    double x, y, z;
    EXPECT_EQ(kW3dTransform3d_Identity(nullptr), kERROR_PARAMETER);
    EXPECT_EQ(kW3dTransform3d_Translate(nullptr, 1, 2, 3, &t), kERROR_PARAMETER);
    EXPECT_EQ(kW3dTransform3d_Rotate(&t, 0, 0, 1, 1, nullptr), kERROR_PARAMETER);
    EXPECT_EQ(kW3dTransform3d_Mul(&t, nullptr, &t), kERROR_PARAMETER);
    EXPECT_EQ(kW3dTransform3d_Apply(nullptr, 1, 2, 3, &x, &y, &z), kERROR_PARAMETER);
    // One missing output pointer is enough for a refusal, even when the other two are given.
    EXPECT_EQ(kW3dTransform3d_Apply(&t, 1, 2, 3, &x, nullptr, &z), kERROR_PARAMETER);
}

TEST(Transform2d, StepsAndMul)
{
    /* Into a region's own frame: translate by -centre, then rotate by -angle. */
    const double cx = 4, cz = 2, angle = 30;
    kW3dTransform2d t;
    ASSERT_EQ(kW3dTransform2d_Identity(&t), kOK);
    ASSERT_EQ(kW3dTransform2d_Translate(&t, -cx, -cz, &t), kOK);
    ASSERT_EQ(kW3dTransform2d_Rotate(&t, -angle, &t), kOK);
    /* A point one unit from the centre along the region's rotated u axis lands on (1, 0). */
    double a = angle * kPi / 180;
    double u, v;
    // The offset from the centre is (cos 30, sin 30); turning it by -30 degrees leaves (1, 0).
    ASSERT_EQ(kW3dTransform2d_Apply(&t, cx + std::cos(a), cz + std::sin(a), &u, &v), kOK);
    EXPECT_NEAR(u, 1.0, kTol);
    EXPECT_NEAR(v, 0.0, kTol);

    kW3dTransform2d move, turn, mt, tm;
    kW3dTransform2d_Identity(&move);
    kW3dTransform2d_Translate(&move, 1, 0, &move);
    kW3dTransform2d_Identity(&turn);
    kW3dTransform2d_Rotate(&turn, 90, &turn);
    // As in 3D, the first operand acts first: mt moves the origin to (1, 0) and turns it to (0,
    // 1), while tm turns the origin onto itself and moves it to (1, 0).
    ASSERT_EQ(kW3dTransform2d_Mul(&move, &turn, &mt), kOK);
    ASSERT_EQ(kW3dTransform2d_Mul(&turn, &move, &tm), kOK);
    kW3dTransform2d_Apply(&mt, 0, 0, &u, &v);
    EXPECT_NEAR(u, 0, kTol);
    EXPECT_NEAR(v, 1, kTol);
    kW3dTransform2d_Apply(&tm, 0, 0, &u, &v);
    EXPECT_NEAR(u, 1, kTol);
    EXPECT_NEAR(v, 0, kTol);
    // The output overwrites the first operand, so move is no longer a plain shift after this; the
    // result must match mt bit for bit.
    ASSERT_EQ(kW3dTransform2d_Mul(&move, &turn, &move), kOK);
    EXPECT_EQ(std::memcmp(&move, &mt, sizeof(mt)), 0);
    EXPECT_EQ(kW3dTransform2d_Apply(nullptr, 0, 0, &u, &v), kERROR_PARAMETER);
}
}
