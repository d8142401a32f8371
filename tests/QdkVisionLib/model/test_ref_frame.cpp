/*
 * Checks RefFrame, a 3-D affine transform kept as twelve doubles: three columns of the linear part
 * followed by the translation. The geometric tests compare it with separate formulas written here,
 * Rodrigues for rotations and a closed-form planar fit for point pairs, and with points traced by
 * hand. Operations on a frame act after what it already holds, so the order of calls matters
 * throughout. The serial tests compare bytes instead of values, and then make platform calls fail
 * one by one to see that nothing leaks and that a failed read leaves the frame alone.
 */
#include "ModelTestUtils.h"

#include <QdkVisionLib/Alignment/RefFrame.h>
#include <kApi/kArray1.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using model_test::SameBits;
using model_test::ThrowsQo;

namespace
{
const double N = Qvl::GetNull<double>();
// Path that exceptions from RefFrame carry, without a file extension.
const char* const kPath = "QdkVisionLib/Alignment/RefFrame";

// A tolerance of 0.0 is allowed and then asks for equal values.
void ExpectPoint(const kPoint3d64f& p, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

// A default frame is filled with nulls, so it needs SetIdentity before anything is multiplied onto
// it.
Qvl::RefFrame Identity()
{
    Qvl::RefFrame f;
    f.SetIdentity();
    return f;
}

// Rodrigues' formula for a unit axis, row-major.
void Rodrigues(double deg, const double u[3], double R[3][3])
{
    const double t = deg * M_PI / 180.0;
    const double c = std::cos(t), s = std::sin(t), k = 1.0 - c;
    // For 90 degrees about z, c is 0 and s is 1, so R[1][0] is 1 and R[0][1] is -1, and the x axis
    // turns onto the y axis.
    R[0][0] = c + u[0] * u[0] * k;
    R[0][1] = u[0] * u[1] * k - u[2] * s;
    R[0][2] = u[0] * u[2] * k + u[1] * s;
    R[1][0] = u[1] * u[0] * k + u[2] * s;
    R[1][1] = c + u[1] * u[1] * k;
    R[1][2] = u[1] * u[2] * k - u[0] * s;
    R[2][0] = u[2] * u[0] * k - u[1] * s;
    R[2][1] = u[2] * u[1] * k + u[0] * s;
    R[2][2] = c + u[2] * u[2] * k;
}

// Fills the twelve entries with arbitrary values, so the result is in general no rotation and has
// no orthogonal columns. The generator is passed by reference: successive calls give different
// frames, and a fixed seed repeats them on the same library.
Qvl::RefFrame RandomFrame(std::mt19937& rng)
{
    std::uniform_real_distribution<double> d(-5.0, 5.0);
    Qvl::RefFrame f;
    for (double& v : f.m)
    {
        v = d(rng);
    }
    return f;
}
}

TEST(VisionRefFrame, DefaultIsNullAndIdentityIsIdentity)
{
    const Qvl::RefFrame f;
    for (double v : f.m)
    {
        EXPECT_TRUE(SameBits(v, N));
    }
    const Qvl::RefFrame id = Identity();
    // Read in threes, these are the x, y and z columns and then the translation.
    const double expected[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(id.m[i], expected[i]) << i;
    }
}

TEST(VisionRefFrame, StorageIsColumnMajor)
{
    // Twelve different values, so swapped entries or a transposed reading change the result.
    const Qvl::RefFrame f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    const kPoint3d64f p = f.Apply(kPoint3d64f{1, 10, 100});
    // The x result is m[0]*1 + m[3]*10 + m[6]*100 + m[9] = 751. Reading the entries by rows would
    // give 1 + 20 + 300 + 10 instead.
    ExpectPoint(p, 1 + 40 + 700 + 10, 2 + 50 + 800 + 11, 3 + 60 + 900 + 12);
    // The 2-D form treats the point as (x, y, 0) and drops z.
    const kPoint64f q = f.Apply(kPoint64f{1, 10});
    EXPECT_EQ(q.x, 1 + 40 + 10);
    EXPECT_EQ(q.y, 2 + 50 + 11);

    ExpectPoint(f.GetColumn(0), 1, 2, 3);
    ExpectPoint(f.GetColumn(1), 4, 5, 6);
    ExpectPoint(f.GetColumn(2), 7, 8, 9);
    ExpectPoint(f.GetColumn(3), 10, 11, 12);
    ExpectPoint(f.GetTranslation(), 10, 11, 12);
    // Columns 0 to 3 exist. A larger index gives a null point and does not throw, so callers have
    // to test for it.
    for (unsigned int j : {4u, 5u, 1000u})
    {
        const kPoint3d64f c = f.GetColumn(j);
        EXPECT_EQ(c.x, N);
        EXPECT_EQ(c.y, N);
        EXPECT_EQ(c.z, N);
    }
    const kPoint3d64f s = f.GetScale();
    // The scale is the length of each of the first three columns, here sqrt(14), sqrt(77) and
    // sqrt(194).
    ExpectPoint(s, std::sqrt(1 + 4 + 9), std::sqrt(16 + 25 + 36), std::sqrt(49 + 64 + 81));
}

TEST(VisionRefFrame, RotateMatchesRodrigues)
{
    ExpectPoint(Identity().Apply(kPoint3d64f{1, 0, 0}), 1, 0, 0);
    Qvl::RefFrame quarter = Identity();
    quarter.Rotate(90, kPoint3d64f{0, 0, 1});
    // Angles are in degrees, and a positive one about z turns x towards y.
    ExpectPoint(quarter.Apply(kPoint3d64f{1, 0, 0}), 0, 1, 0, 1e-15);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int k = 0; k < 50; ++k)
    {
        double u[3] = {d(rng), d(rng), d(rng)};
        // The axis is brought to unit length first, because Rotate would otherwise turn by another
        // angle, as NonUnitAxisChangesTheAngle shows.
        const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double& c : u)
        {
            c /= len;
        }
        const double deg = 360.0 * d(rng);
        double R[3][3];
        Rodrigues(deg, u, R);

        Qvl::RefFrame f = Identity();
        f.Rotate(deg, kPoint3d64f{u[0], u[1], u[2]});
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                // R is stored by rows and the frame by columns, so the indices swap: R[0][1] is
                // compared with m[3].
                EXPECT_NEAR(f.m[c * 3 + r], R[r][c], 1e-15);
            }
        }
        for (int i = 9; i < 12; ++i)
        {
            // Turning an identity frame must leave the translation at exactly zero, hence no
            // tolerance.
            EXPECT_EQ(f.m[i], 0.0);
        }
    }
}

TEST(VisionRefFrame, NonUnitAxisChangesTheAngle)
{
    Qvl::RefFrame unit = Identity();
    unit.Rotate(90, kPoint3d64f{0, 0, 1});
    Qvl::RefFrame twice = Identity();
    twice.Rotate(90, kPoint3d64f{0, 0, 2});

    // Only the quaternion (0, 0, 2 sin 45, cos 45) as a whole is normalised: its angle is
    // 2 atan2(2 sin 45, cos 45).
    const double h = 45.0 * M_PI / 180.0;
    // With sin 45 equal to cos 45 this is 2 atan2(2, 1), about 126.87 degrees instead of 90, and
    // (1, 0, 0) lands near (-0.6, 0.8).
    const double effective = 2.0 * std::atan2(2.0 * std::sin(h), std::cos(h));
    const kPoint3d64f p = twice.Apply(kPoint3d64f{1, 0, 0});
    EXPECT_NEAR(p.x, std::cos(effective), 1e-15);
    EXPECT_NEAR(p.y, std::sin(effective), 1e-15);
    // The unit axis gives an x of about 0 and the doubled one about -0.6, well past the margin of
    // 0.1.
    EXPECT_GT(std::fabs(p.x - unit.Apply(kPoint3d64f{1, 0, 0}).x), 0.1);
}

TEST(VisionRefFrame, RotateActsAfterThePresentFrame)
{
    Qvl::RefFrame f = Identity();
    // The translation comes first on purpose. With the two calls swapped, the origin would end at
    // (1, 0, 0).
    f.Translate(1, 0, 0);
    f.Rotate(90, kPoint3d64f{0, 0, 1});
    // The translation turns too: (0, 0, 0) -> (1, 0, 0) -> (0, 1, 0).
    ExpectPoint(f.Apply(kPoint3d64f{0, 0, 0}), 0, 1, 0);
    ExpectPoint(f.Apply(kPoint3d64f{1, 0, 5}), 0, 2, 5);
}

TEST(VisionRefFrame, TranslateAndScaleActAfter)
{
    Qvl::RefFrame f = Identity();
    f.Rotate(90, kPoint3d64f{0, 0, 1});
    f.Translate(kPoint3d64f{10, 20, 30});
    // The point turns to (0, 1, 0) and is then shifted by (10, 20, 30).
    ExpectPoint(f.Apply(kPoint3d64f{1, 0, 0}), 10, 21, 30);
    f.Scale(kPoint3d64f{2, 3, 4});
    // Scaling follows: (1, 0, 0) -> (10, 21, 30) -> (20, 63, 120).
    ExpectPoint(f.Apply(kPoint3d64f{1, 0, 0}), 20, 63, 120);
    // The scale belongs to columns, not to world axes. After the quarter turn the first column
    // points along y and is stretched by 3, and the second points along x and is stretched by 2,
    // hence (3, 2, 4).
    ExpectPoint(f.GetScale(), 3, 2, 4);
}

TEST(VisionRefFrame, SetFrameAndRotateAroundPoint)
{
    std::mt19937 rng(3);
    Qvl::RefFrame f = RandomFrame(rng);
    // The old random content must not show through. The new frame turns first and shifts
    // afterwards: (1, 0, 0) goes to (0, 1, 0) and then to (10, 21, 0).
    f.SetFrame(kPoint3d64f{10, 20, 0}, 90);
    ExpectPoint(f.Apply(kPoint3d64f{1, 0, 0}), 10, 21, 0);

    Qvl::RefFrame g = RandomFrame(rng);   // whatever it held before is discarded
    g.RotateAroundPoint(kPoint3d64f{5, 5, 0}, 180);
    // Relative to the centre the point is (1, 0), half a turn makes it (-1, 0), and adding the
    // centre back gives (4, 5).
    ExpectPoint(g.Apply(kPoint3d64f{6, 5, 0}), 4, 5, 0);
    ExpectPoint(g.Apply(kPoint3d64f{5, 5, 7}), 5, 5, 7);

    // About the box centre (x + w/2, y + h/2, z + d/2) by its zAngle.
    Qvl::RefFrame b = RandomFrame(rng);
    // The initialiser lists x, y, width, height, zAngle, z and depth, so z is 3 and depth is 8.
    // The centre is (1 + 4/2, 2 + 6/2, 3 + 8/2) = (3, 5, 7), and it must stay fixed.
    b.Rotate(Qvl::Region3d<double>{1, 2, 4, 6, 90, 3, 8});
    ExpectPoint(b.Apply(kPoint3d64f{3, 5, 7}), 3, 5, 7);
    ExpectPoint(b.Apply(kPoint3d64f{4, 5, 7}), 3, 6, 7);
}

TEST(VisionRefFrame, CompositionAppliesTheLeftFrameFirst)
{
    std::mt19937 rng(11);
    for (int k = 0; k < 20; ++k)
    {
        // Random frames do not commute in general, so a product taken in the wrong order misses
        // the expected point.
        const Qvl::RefFrame A = RandomFrame(rng);
        const Qvl::RefFrame B = RandomFrame(rng);
        const kPoint3d64f p{1.5, -2.0, 0.25};
        const kPoint3d64f expected = B.Apply(A.Apply(p));
        const kPoint3d64f ab = (A * B).Apply(p);
        const kPoint3d64f mul = Qvl::RefFrame::Mul(A, B).Apply(p);
        ExpectPoint(ab, expected.x, expected.y, expected.z, 1e-11);
        // With zero tolerance, Mul and the operator must agree to the last bit and not just up to
        // rounding.
        ExpectPoint(mul, ab.x, ab.y, ab.z, 0.0);
    }
}

TEST(VisionRefFrame, InvertOrtho)
{
    Qvl::RefFrame f = Identity();
    // The axis has length 1, since 0.36 + 0.64 = 1, so the turn really is 37 degrees and the
    // columns stay orthonormal, as InvertOrtho requires.
    f.Rotate(37, kPoint3d64f{0.6, 0.0, 0.8});
    f.Translate(3, -4, 5);
    // InvertOrtho changes the frame in place, so it works on a copy and f stays available for the
    // product.
    Qvl::RefFrame inv = f;
    inv.InvertOrtho();
    const Qvl::RefFrame round = f * inv;
    const Qvl::RefFrame id = Identity();
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_NEAR(round.m[i], id.m[i], 1e-14) << i;
    }
    ExpectPoint(inv.Apply(f.Apply(kPoint3d64f{1, 2, 3})), 1, 2, 3);

    // With a scaling the transpose is no inverse.
    Qvl::RefFrame scaled = f;
    scaled.Scale(kPoint3d64f{2, 2, 2});
    Qvl::RefFrame notInverse = scaled;
    notInverse.InvertOrtho();
    const kPoint3d64f q = notInverse.Apply(scaled.Apply(kPoint3d64f{1, 2, 3}));
    // Scaling by 2 gives columns of length 2, and the transpose multiplies by 2 once more instead
    // of dividing. The point comes back as about (4, 8, 12) and not (1, 2, 3).
    EXPECT_GT(std::fabs(q.x - 1) + std::fabs(q.y - 2) + std::fabs(q.z - 3), 0.5);
}

TEST(VisionRefFrame, ApplyNInPlaceAndOnPoints)
{
    Qvl::RefFrame f = Identity();
    f.SetFrame(kPoint3d64f{1, 2, 3}, 90);
    kPoint3d64f pts[] = {{1, 0, 0}, {0, 1, 1}};
    // Input and output are the same array, so each point has to be read whole before its result is
    // stored. The first goes (1, 0, 0) to (0, 1, 0) to (1, 3, 3).
    f.ApplyN(pts, 2, pts);
    ExpectPoint(pts[0], 1, 3, 3);
    ExpectPoint(pts[1], 0, 2, 4);

    std::vector<Qvl::Point3d<double>> q{{1, 0, 0}, {0, 1, 1}};
    // The output is sized beforehand, because ApplyN gets a bare pointer and cannot grow the
    // vector.
    std::vector<Qvl::Point3d<double>> out(2);
    f.ApplyN(q.data(), 2, out.data());
    EXPECT_NEAR(out[1].x, 0, 1e-15);
    EXPECT_NEAR(out[1].y, 2, 1e-15);
    EXPECT_NEAR(out[1].z, 4, 1e-15);

    // Count 0 writes nothing.
    kPoint3d64f untouched{7, 7, 7};
    f.ApplyN(pts, 0, &untouched);
    EXPECT_EQ(untouched.x, 7);
}

namespace
{
// Closed-form planar Procrustes on centred points.
void Procrustes(const std::vector<kPoint64f>& a, const std::vector<kPoint64f>& b, double* theta, double* tx, double* ty)
{
    // Finds the turn and shift that carry b onto a, so a is the target. The centroids are taken
    // out first, which leaves an angle that does not depend on the shift.
    double ax = 0, ay = 0, bx = 0, by = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ax += a[i].x, ay += a[i].y, bx += b[i].x, by += b[i].y;
    }
    ax /= a.size(), ay /= a.size(), bx /= b.size(), by /= b.size();
    double sNum = 0, sDen = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double px = b[i].x - bx, py = b[i].y - by, qx = a[i].x - ax, qy = a[i].y - ay;
        // Sums the cross products of b with a, and the next line the dot products. Their atan2 is
        // the least-squares angle, and the shift then carries the turned centroid of b onto that
        // of a.
        sNum += px * qy - py * qx;
        sDen += px * qx + py * qy;
    }
    *theta = std::atan2(sNum, sDen);
    *tx = ax - (std::cos(*theta) * bx - std::sin(*theta) * by);
    *ty = ay - (std::sin(*theta) * bx + std::cos(*theta) * by);
}
}

TEST(VisionRefFrame, SetFrameFromPointPairsMatchesClosedForm)
{
    // b is a turned by 30 degrees and shifted by (1, 2); the fit turns by -30 and moves b back.
    const std::vector<kPoint64f> a{{0, 0}, {4, 0}, {4, 3}, {-1, 5}, {2, -2}};
    std::vector<kPoint64f> b;
    const double t = 30.0 * M_PI / 180.0;
    for (const kPoint64f& p : a)
    {
        b.push_back(kPoint64f{std::cos(t) * p.x - std::sin(t) * p.y + 1, std::sin(t) * p.x + std::cos(t) * p.y + 2});
    }
    std::mt19937 rng(5);
    // Starts from random content, which also shows that the fit overwrites what the frame held.
    Qvl::RefFrame f = RandomFrame(rng);
    f.SetFrame(a, b);

    // The fit maps b to a, so it undoes the 30 degrees used to build b.
    const double c = std::cos(-t), s = std::sin(-t);
    EXPECT_NEAR(f.m[0], c, 1e-12);
    EXPECT_NEAR(f.m[1], s, 1e-12);
    EXPECT_NEAR(f.m[3], -s, 1e-12);
    EXPECT_NEAR(f.m[4], c, 1e-12);
    // Undoing the shift (1, 2) means turning it by -30 degrees and negating it: x is -(0.866 + 1)
    // = -1.866, and y in the next line is -(-0.5 + 1.732) = -1.232.
    EXPECT_NEAR(f.m[9], -(c * 1 - s * 2), 1e-12);
    EXPECT_NEAR(f.m[10], -(s * 1 + c * 2), 1e-12);
    // z passes through.
    const double zPart[] = {f.m[2], f.m[5], f.m[6], f.m[7], f.m[8], f.m[11]};
    // Listed in the order of zPart. The 1 is m[8], and these entries are compared exactly because
    // a planar fit has no share in them.
    const double zExpected[] = {0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(zPart[i], zExpected[i]);
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        const kPoint64f p = f.Apply(b[i]);
        EXPECT_NEAR(p.x, a[i].x, 1e-12);
        EXPECT_NEAR(p.y, a[i].y, 1e-12);
    }

    // Noisy pairs: the least-squares angle and shift of the closed form.
    std::normal_distribution<double> noise(0.0, 0.05);
    std::uniform_real_distribution<double> coord(-20, 20);
    for (int k = 0; k < 20; ++k)
    {
        // Staying within 3 radians keeps the angle clear of pi, where atan2 jumps in sign and two
        // nearly equal turns would compare as far apart.
        const double angle = std::uniform_real_distribution<double>(-3.0, 3.0)(rng);
        std::vector<kPoint64f> pa, pb;
        for (int i = 0; i < 12; ++i)
        {
            const kPoint64f q{coord(rng), coord(rng)};
            pb.push_back(q);
            // The source point q is turned, shifted by (-7, 3) and given a little noise, so no
            // frame fits the pairs exactly and the least-squares solution itself is tested.
            pa.push_back(kPoint64f{std::cos(angle) * q.x - std::sin(angle) * q.y - 7 + noise(rng),
                                   std::sin(angle) * q.x + std::cos(angle) * q.y + 3 + noise(rng)});
        }
        double theta = 0, tx = 0, ty = 0;
        Procrustes(pa, pb, &theta, &tx, &ty);
        Qvl::RefFrame g = Identity();
        g.SetFrame(pa, pb);
        EXPECT_NEAR(std::atan2(g.m[1], g.m[0]), theta, 1e-12);
        EXPECT_NEAR(g.m[9], tx, 1e-10);
        EXPECT_NEAR(g.m[10], ty, 1e-10);
        // A determinant of 1 rules out a mirrored or stretched solution.
        EXPECT_NEAR(g.m[0] * g.m[4] - g.m[1] * g.m[3], 1.0, 1e-12);
    }
}

TEST(VisionRefFrame, SetFrameFromMirrorImageIsARotation)
{
    const std::vector<kPoint64f> a{{0, 0}, {3, 0}, {0, 1}, {2, 2}};
    std::vector<kPoint64f> b;
    for (const kPoint64f& p : a)
    {
        // Flipping y makes b a mirror image of a, which a reflection would match perfectly. The
        // fit must still return a proper rotation, even though it cannot bring the points
        // together.
        b.push_back(kPoint64f{p.x, -p.y});
    }
    Qvl::RefFrame f = Identity();
    f.SetFrame(a, b);
    // Determinant 1, a first column of unit length and a second column perpendicular to it
    // together leave nothing but a planar rotation.
    EXPECT_NEAR(f.m[0] * f.m[4] - f.m[1] * f.m[3], 1.0, 1e-12);
    EXPECT_NEAR(f.m[0] * f.m[0] + f.m[1] * f.m[1], 1.0, 1e-12);
    EXPECT_NEAR(f.m[0] * f.m[3] + f.m[1] * f.m[4], 0.0, 1e-12);
}

TEST(VisionRefFrame, SetFrameFromTooFewOrUnequalPairsThrows)
{
    std::mt19937 rng(9);
    const Qvl::RefFrame before = RandomFrame(rng);
    // Read together with bs by index: no pairs, one pair, then 2 against 1 points and 3 against 2.
    const std::vector<std::vector<kPoint64f>> as{{}, {{1, 1}}, {{1, 1}, {2, 2}}, {{1, 1}, {2, 2}, {3, 3}}};
    const std::vector<std::vector<kPoint64f>> bs{{}, {{0, 0}}, {{1, 1}}, {{1, 1}, {2, 2}}};
    for (size_t i = 0; i < as.size(); ++i)
    {
        SCOPED_TRACE(i);
        Qvl::RefFrame f = before;
        EXPECT_TRUE(ThrowsQo([&] { f.SetFrame(as[i], bs[i]); }, kERROR_FORMAT, kPath, "SetFrame"));
        // A refused fit must not have touched the frame, so the twelve entries are compared byte
        // for byte.
        EXPECT_EQ(0, std::memcmp(f.m, before.m, sizeof f.m));
    }
    try
    {
        Qvl::RefFrame f = before;
        f.SetFrame(as[1], bs[1]);
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_STREQ(e.Message(), "");
    }
}

namespace
{
// Frames whose values stress a byte-exact round trip.
Qvl::RefFrame Awkward()
{
    double nanPayload = 0;
    const uint64_t bits = 0x7FF800000000ABCDull;
    // Copies the bit pattern in directly, so the low bits of the NaN are the chosen ones.
    std::memcpy(&nanPayload, &bits, sizeof bits);
    // Includes a negative zero, the null value, a subnormal number, an infinity and the NaN. Each
    // of them could be altered or missed by code that goes through text or compares with ==.
    return Qvl::RefFrame(M_PI, -0.0, -DBL_MAX, DBL_MIN / 3, INFINITY, nanPayload, 1e-300, -1.0, 123456.789,
                         -7.25, 0.1, 42.0);
}

// The 100 bytes of content as the serializer writes them without swapping: u32 1, then m0..m11.
std::vector<k8u> Content(const Qvl::RefFrame& f, k32u version = 1)
{
    // The size is 4 bytes of version plus 12 * 8 bytes of values.
    std::vector<k8u> c(100);
    for (int i = 0; i < 4; ++i)
    {
        // Shifting puts the lowest byte first whatever the byte order of the host.
        c[i] = (k8u)(version >> (8 * i));
    }
    for (int j = 0; j < 12; ++j)
    {
        uint64_t v = 0;
        std::memcpy(&v, &f.m[j], 8);
        for (int i = 0; i < 8; ++i)
        {
            // Value j starts at 4 + 8 * j, so m[11] takes bytes 92 to 99 and fills the buffer
            // exactly.
            c[4 + 8 * j + i] = (k8u)(v >> (8 * i));
        }
    }
    return c;
}

std::vector<k8u> Bytes(kArray1 array)
{
    const k8u* p = (const k8u*)kArray1_Data(array);
    // Returns a copy, so the bytes stay usable after the array has been destroyed.
    return std::vector<k8u>(p, p + kArray1_Length(array));
}

// Where the content lies in the framed bytes, or -1.
long Find(const std::vector<k8u>& bytes, const std::vector<k8u>& content)
{
    // Adding on the left avoids a subtraction of unsigned sizes, which would wrap if content were
    // longer than bytes. In that case the loop does not run and the result is -1.
    for (size_t i = 0; i + content.size() <= bytes.size(); ++i)
    {
        if (std::memcmp(&bytes[i], content.data(), content.size()) == 0)
        {
            return (long)i;
        }
    }
    return -1;
}

void ExpectSameValues(const Qvl::RefFrame& a, const Qvl::RefFrame& b)
{
    // Values would not do here: a NaN is unequal to itself, and -0.0 equals 0.0.
    EXPECT_EQ(0, std::memcmp(a.m, b.m, sizeof a.m));
}
}

TEST(VisionRefFrameSerial, RoundTripIsBitExact)
{
    const kSize liveBefore = model_test::LiveObjects();
    const Qvl::RefFrame f = Awkward();
    kArray1 array = nullptr;
    f.Serialize(&array);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(kArray1_ItemType(array), kTypeOf(k8u));
    // At least 100, because the serializer may put its own framing around the content. For the
    // same reason the content is searched for and not expected at a fixed place.
    EXPECT_GE(kArray1_Length(array), 100u);
    // The new array comes back with a single reference, which the caller has to release.
    EXPECT_EQ(kObject_RefCount(array), 1);

    // The content stands in the bytes whole and in order.
    const std::vector<k8u> bytes = Bytes(array);
    EXPECT_GE(Find(bytes, Content(f)), 0);

    Qvl::RefFrame g;
    g.Deserialize(kArray1_Data(array), (unsigned int)kArray1_Length(array), nullptr);
    ExpectSameValues(g, f);
    // The caller's bytes are read in place and left as they were.
    EXPECT_EQ(Bytes(array), bytes);

    kObject_Destroy(array);
    EXPECT_EQ(model_test::LiveObjects(), liveBefore);
}

TEST(VisionRefFrameSerial, AnyVersionIsAccepted)
{
    Qvl::RefFrame f = Identity();
    f.SetFrame(kPoint3d64f{1, 2, 3}, 33);
    kArray1 array = nullptr;
    f.Serialize(&array);
    std::vector<k8u> bytes = Bytes(array);
    const long at = Find(bytes, Content(f));
    // Must hold before at is used as an index, since Find returns -1 when the content is missing.
    ASSERT_GE(at, 0);
    for (k32u version : {0u, 2u, 0xFFFFFFFFu})
    {
        const std::vector<k8u> changed = Content(f, version);
        // Replaces just the four version bytes. The framing and the values stay as they were
        // written.
        std::memcpy(&bytes[at], changed.data(), 4);
        Qvl::RefFrame g;
        g.Deserialize(bytes.data(), (unsigned int)bytes.size(), nullptr);
        ExpectSameValues(g, f);
    }
    kObject_Destroy(array);
}

TEST(VisionRefFrameSerial, DeserializeUsesTheGivenAllocatorAndFreesIt)
{
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    const Qvl::RefFrame f = Awkward();
    kArray1 array = nullptr;
    f.Serialize(&array);
    Qvl::RefFrame g;
    g.Deserialize(kArray1_Data(array), (unsigned int)kArray1_Length(array), counting);
    ExpectSameValues(g, f);
    // The frame stores its values inline, so whatever Deserialize allocated was for its own work
    // and must be freed by the time it returns.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(array);
    kObject_Destroy(counting);
}

TEST(VisionRefFrameSerial, FailedDeserializeLeavesTheFrame)
{
    const kSize liveBefore = model_test::LiveObjects();
    const Qvl::RefFrame f = Awkward();
    kArray1 array = nullptr;
    f.Serialize(&array);
    const std::vector<k8u> bytes = Bytes(array);
    kObject_Destroy(array);

    std::mt19937 rng(2);
    const Qvl::RefFrame before = RandomFrame(rng);
    // Cut anywhere before the end: the block cannot be read whole.
    for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(50), bytes.size() - 1})
    {
        SCOPED_TRACE(cut);
        Qvl::RefFrame g = before;
        // The buffer keeps its full size and just the length passed in is shortened, so that
        // length is what has to stop the read.
        std::vector<k8u> part = bytes;
        try
        {
            g.Deserialize(part.data(), (unsigned int)cut, nullptr);
            ADD_FAILURE() << "no exception";
        }
        catch (const Qo::Exception& e)
        {
            // The status may depend on where the data ends, so any negative one is accepted, along
            // with the exact file and function.
            EXPECT_LT(e.Status(), 0);
            EXPECT_STREQ(e.File(), kPath);
            EXPECT_STREQ(e.Function(), "Deserialize");
        }
        // Values read before the cut must not reach the frame, even when all but the last byte was
        // there.
        ExpectSameValues(g, before);
    }
    EXPECT_EQ(model_test::LiveObjects(), liveBefore);
}

TEST(VisionRefFrameSerial, FailingPlatformCallsThrowTheirStatus)
{
    model_test::FaultScope faults;
    const kSize liveBefore = model_test::LiveObjects();
    const Qvl::RefFrame f = Awkward();

    // Count the calls of a clean run, then make the last call of each kind fail.
    const char* writeCalls[] = {"kMemory_Construct", "kSerializer_Construct", "kSerializer_BeginWrite",
                                "kSerializer_Write32u", "kSerializer_Write64f", "kSerializer_EndWrite",
                                "xkSerializer_FlushEx", "kArray1_Construct", "kMemCopy"};
    const char* readCalls[] = {"kMemory_Construct", "kMemory_Attach", "kSerializer_Construct",
                               "kSerializer_BeginRead", "kSerializer_Read32u", "kSerializer_Read64f",
                               "kSerializer_EndRead"};

    // Clears the fault state before counting, so the numbers cover this one Serialize call.
    kFault_Reset();
    kFault_SetCounting(kTRUE);
    kArray1 array = nullptr;
    f.Serialize(&array);
    // Must keep the length of writeCalls, as must the 9 in the loops below. The read side uses 7
    // in the same way.
    k64u writeCounts[9];
    for (int i = 0; i < 9; ++i)
    {
        writeCounts[i] = kFault_Count(writeCalls[i]);
        // A count of zero would mean the named call is not on this path, and arming it would then
        // test nothing.
        EXPECT_GE(writeCounts[i], 1u) << writeCalls[i];
    }
    const std::vector<k8u> bytes = Bytes(array);
    kObject_Destroy(array);

    kFault_Reset();
    kFault_SetCounting(kTRUE);
    Qvl::RefFrame probe;
    // The cast removes const because the parameter is a plain void pointer. The bytes are read in
    // place and not changed, as RoundTripIsBitExact checks.
    probe.Deserialize((void*)bytes.data(), (unsigned int)bytes.size(), nullptr);
    k64u readCounts[7];
    for (int i = 0; i < 7; ++i)
    {
        readCounts[i] = kFault_Count(readCalls[i]);
        EXPECT_GE(readCounts[i], 1u) << readCalls[i];
    }
    kFault_SetCounting(kFALSE);

    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(writeCalls[i]);
        kFault_Reset();
        // The recorded count picks the last call of this kind, so the failure comes as late as
        // possible, with the most objects already open and in need of release.
        kFault_Arm(writeCalls[i], writeCounts[i], kERROR_IO);
        kArray1 out = nullptr;
        EXPECT_TRUE(ThrowsQo([&] { f.Serialize(&out); }, kERROR_IO, kPath, "Serialize"));
        // Only a failed copy leaves the array behind, for the caller to release.
        if (std::string(writeCalls[i]) == "kMemCopy")
        {
            EXPECT_NE(out, nullptr);
        }
        else
        {
            EXPECT_EQ(out, nullptr);
        }
        // Disarms before the cleanup, so that releasing the array runs without faults.
        kFault_Reset();
        kObject_Destroy(out);
        EXPECT_EQ(model_test::LiveObjects(), liveBefore);
    }

    std::mt19937 rng(4);
    const Qvl::RefFrame before = RandomFrame(rng);
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(readCalls[i]);
        kFault_Reset();
        kFault_Arm(readCalls[i], readCounts[i], kERROR_IO);
        Qvl::RefFrame g = before;
        EXPECT_TRUE(ThrowsQo([&] { g.Deserialize((void*)bytes.data(), (unsigned int)bytes.size(), nullptr); },
                             kERROR_IO, kPath, "Deserialize"));
        // This holds for kSerializer_EndRead too, when the values have already been read. So the
        // frame is written only after the whole read has succeeded.
        ExpectSameValues(g, before);
        kFault_Reset();
        EXPECT_EQ(model_test::LiveObjects(), liveBefore);
    }
}

TEST(VisionRefFrameSerial, NullArrayPointerAndExistingHandle)
{
    const Qvl::RefFrame f = Awkward();
    EXPECT_TRUE(ThrowsQo([&] { f.Serialize(nullptr); }, kERROR_PARAMETER, kPath, "Serialize"));

    // A handle already there is overwritten, not released: it stays the caller's.
    kArray1 mine = nullptr;
    ASSERT_EQ(kArray1_Construct(&mine, kTypeOf(k8u), 3, nullptr), kOK);
    // Copies the handle without adding a reference, so mine stays at a count of 1.
    kArray1 slot = mine;
    f.Serialize(&slot);
    EXPECT_NE(slot, mine);
    EXPECT_EQ(kObject_RefCount(mine), 1);
    // There are two separate arrays by now, and each needs its own release.
    kObject_Destroy(slot);
    kObject_Destroy(mine);
}
