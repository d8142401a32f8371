/* Random shapes on random uniform and raw profiles against a point test written here: every
 * mask item must match the reference decision for its point, unless the point lies within a
 * hair of the outline (those are skipped and counted). On uniform profiles the bounding segment
 * must be the index run of the shape's x extent and must hold every point the shape contains.
 * The polygon reference uses the winding number, whose parity is the even-odd rule; polygons
 * with vertices on the profile grid send many rays exactly through vertices. */
#include "RoiProfileTestUtils.h"

#include <QdkVisionLib/Common/MaskProfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

using namespace roiprofiletest;
using Qvl::RoiProfile;
using Qvl::RunLength;

namespace
{
const double kPi = 3.14159265358979323846;
const double kNearMm = 1e-6;      // distance to an outline below which a point is not judged
const double kNearRatio = 1e-9;   // the same for ellipse quotients
const double kNearDeg = 1e-7;     // and for sector edges

/* -1 outside, 1 inside, 0 too close to the outline to say. */
typedef std::function<int(double x, double z)> Reference;

struct Frame
{
    unsigned int width;
    kPoint64f offset;
    kPoint64f scale;
};

struct Shape
{
    std::shared_ptr<RoiProfile> roi;
    Reference reference;
    double minX;   // the x extent of the shape, worked out here
    double maxX;
    std::string what;
};

struct Tally
{
    size_t compared = 0;
    size_t skipped = 0;
    size_t inside = 0;
    size_t atVertexHeight = 0;   // compared points whose ray runs through a vertex of the outline
};

class Random
{
public:
    explicit Random(unsigned seed) : engine(seed) {}
    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(engine); }
    int Int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(engine); }
    bool Chance(double p) { return Uniform(0, 1) < p; }
    std::mt19937 engine;
};

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

/* Even-odd by the winding number's parity over the edges i -> i + 1 (no closing edge). */
int PolygonReference(const std::vector<Qvl::Point2d<double>>& v, double x, double z)
{
    if (v.size() < 2) return -1;
    double turn = 0.0;
    for (size_t i = 0; i + 1 < v.size(); ++i)
    {
        if (SegmentDistance(x, z, v[i].x, v[i].y, v[i + 1].x, v[i + 1].y) < kNearMm) return 0;
        const double ax = v[i].x - x, ay = v[i].y - z, bx = v[i + 1].x - x, by = v[i + 1].y - z;
        turn += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    }
    // An outline that is not closed has no winding number; the tests only use closed ones.
    const long winding = std::lround(turn / (2 * kPi));
    return (winding % 2 != 0) ? 1 : -1;
}

/* The angular condition in degrees: 1 inside, -1 outside, 0 at an edge. */
int SectorReference(double theta, double start, double range)
{
    if (range >= 360 || range <= -360) return 1;
    const double low = range >= 0 ? start : start + range;
    const double span = std::fabs(range);
    double delta = std::fmod(theta - low, 360.0);
    if (delta < 0) delta += 360.0;
    if (delta < kNearDeg || std::fabs(delta - span) < kNearDeg || 360.0 - delta < kNearDeg) return 0;
    return delta <= span ? 1 : -1;
}

int EllipseReference(const Qvl::EllipticalSector2d<double>& e, double x, double z)
{
    const double r = e.rotation * kPi / 180.0;
    const double dx = x - e.centerX, dz = z - e.centerY;
    const double u = std::cos(r) * dx + std::sin(r) * dz;
    const double v = -std::sin(r) * dx + std::cos(r) * dz;
    const double ao = e.outerLengthX / 2, bo = e.outerLengthY / 2;
    const double qo = (u / ao) * (u / ao) + (v / bo) * (v / bo);
    if (std::fabs(qo - 1) < kNearRatio) return 0;
    if (qo > 1) return -1;
    if (e.innerLengthX > 0 && e.innerLengthY > 0)
    {
        const double ai = e.innerLengthX / 2, bi = e.innerLengthY / 2;
        const double qi = (u / ai) * (u / ai) + (v / bi) * (v / bi);
        if (std::fabs(qi - 1) < kNearRatio) return 0;
        if (qi < 1) return -1;
    }
    if (std::hypot(u, v) < kNearMm) return 0;
    return SectorReference(std::atan2(v, u) * 180.0 / kPi, e.startAngle, e.angleRange);
}

int RingReference(const Qvl::AnnularSector2d<double>& s, double x, double z)
{
    const double d = std::hypot(x - s.centerX, z - s.centerY);
    if (std::fabs(d - s.outerRadius) < kNearMm || std::fabs(d - s.innerRadius) < kNearMm) return 0;
    if (d > s.outerRadius || d < s.innerRadius) return -1;
    if (d < kNearMm) return 0;
    return SectorReference(std::atan2(z - s.centerY, x - s.centerX) * 180.0 / kPi, s.startAngle, s.angleRange);
}

/* Inclusive bounds in the rectangle's own frame, turned about its centre. */
int RectReference(const Qvl::Region2d<double>& r, double x, double z)
{
    const double cx = r.x + r.width / 2, cz = r.y + r.height / 2;
    const double a = -r.zAngle * kPi / 180.0;
    const double u = std::cos(a) * (x - cx) - std::sin(a) * (z - cz);
    const double v = std::sin(a) * (x - cx) + std::cos(a) * (z - cz);
    const double d = std::max(std::fabs(u) - r.width / 2, std::fabs(v) - r.height / 2);
    if (std::fabs(d) < kNearMm) return 0;
    return d < 0 ? 1 : -1;
}

Frame RandomFrame(Random& rnd)
{
    Frame f;
    f.width = (unsigned int)rnd.Int(40, 400);
    f.scale.x = rnd.Uniform(0.02, 0.3);
    f.scale.y = rnd.Uniform(0.001, 0.05);
    f.offset.x = rnd.Uniform(-20, 20);
    f.offset.y = rnd.Uniform(-50, 50);
    return f;
}

/* A random shape over the frame's x range (and a little beyond), within z of raw values
 * -2000..2000. Grid polygons put their vertices on frame positions and raw z values in
 * `gridHeights`. */
Shape RandomShape(Random& rnd, const Frame& f, int uniform, int kind, std::vector<k16s>* gridHeights)
{
    const double xSpan = f.width * f.scale.x;
    const double x0 = f.offset.x - 0.2 * xSpan, x1 = f.offset.x + 1.2 * xSpan;
    const double z0 = f.offset.y - 2000 * f.scale.y, z1 = f.offset.y + 2000 * f.scale.y;
    const double zSpan = z1 - z0;
    Shape s;

    switch (kind)
    {
    case 0:
    case 1:
    {
        Qvl::Region2d<double> r = Rect(rnd.Uniform(x0, x1), rnd.Uniform(z0, z1), rnd.Uniform(0.05, 0.5) * xSpan,
                                       rnd.Uniform(0.05, 0.6) * zSpan, kind == 0 ? 0.0 : rnd.Uniform(-180, 180));
        if (kind == 1 && std::fabs(r.zAngle) < 1e-3) r.zAngle = 10;
        s.roi = std::make_shared<Qvl::RectangleRoiProfile>(r, f.width, f.scale, f.offset, uniform, nullptr);
        s.reference = [r](double x, double z) { return RectReference(r, x, z); };
        // The corners turned here about the centre.
        const double cx = r.x + r.width / 2, a = r.zAngle * kPi / 180.0;
        const double hx = std::fabs(std::cos(a)) * r.width / 2 + std::fabs(std::sin(a)) * r.height / 2;
        s.minX = cx - hx;
        s.maxX = cx + hx;
        s.what = kind == 0 ? "rectangle" : "turned rectangle";
        break;
    }
    case 2:
    case 3:
    {
        // Star-shaped about a centre; kind 3 snaps the vertices to the frame grid.
        const double cx = rnd.Uniform(x0, x1), cz = rnd.Uniform(z0, z1);
        const int n = rnd.Int(3, 9);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i) angles.push_back(rnd.Uniform(0, 2 * kPi));
        std::sort(angles.begin(), angles.end());
        std::vector<Qvl::Point2d<double>> v;
        for (double t : angles)
        {
            const double rr = rnd.Uniform(0.2, 1.0);
            double x = cx + rr * 0.3 * xSpan * std::cos(t);
            double z = cz + rr * 0.4 * zSpan * std::sin(t);
            if (kind == 3)
            {
                const long k = std::lround((x - f.offset.x) / f.scale.x);
                const long m = std::max(-2000L, std::min(2000L, std::lround((z - f.offset.y) / f.scale.y)));
                x = f.offset.x + k * f.scale.x;
                z = f.offset.y + m * f.scale.y;
                gridHeights->push_back((k16s)m);
            }
            v.push_back(V(x, z));
        }
        v.push_back(v.front());
        s.roi = std::make_shared<Qvl::PolygonRoiProfile>(v, f.width, f.scale, f.offset, uniform, nullptr);
        s.reference = [v](double x, double z) { return PolygonReference(v, x, z); };
        s.minX = s.maxX = v[0].x;
        for (const Qvl::Point2d<double>& p : v)
        {
            s.minX = std::min(s.minX, p.x);
            s.maxX = std::max(s.maxX, p.x);
        }
        s.what = kind == 2 ? "polygon" : "grid polygon";
        break;
    }
    case 4:
    {
        const double outerX = rnd.Uniform(0.05, 0.6) * xSpan, outerY = rnd.Uniform(0.05, 0.8) * zSpan;
        const double inner = rnd.Chance(0.3) ? 0.0 : rnd.Uniform(0.1, 0.9);
        const Qvl::EllipticalSector2d<double> e =
            Ellipse(rnd.Uniform(x0, x1), rnd.Uniform(z0, z1), inner * outerX, inner * outerY, outerX, outerY,
                    rnd.Uniform(-360, 360), rnd.Chance(0.2) ? 360.0 : rnd.Uniform(-400, 400), rnd.Uniform(-180, 180));
        s.roi = std::make_shared<Qvl::EllipseRoiProfile>(e, f.width, f.scale, f.offset, uniform, nullptr);
        s.reference = [e](double x, double z) { return EllipseReference(e, x, z); };
        // The x extent of the turned outer ellipse: sampled, then refined by ternary search.
        const double r = e.rotation * kPi / 180.0;
        const auto xAt = [&](double t) {
            return outerX / 2 * std::cos(t) * std::cos(r) - outerY / 2 * std::sin(t) * std::sin(r);
        };
        const int samples = 4000;
        double tBest = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            const double t = 2 * kPi * i / samples;
            if (xAt(t) > xAt(tBest)) tBest = t;
        }
        double lo = tBest - 2 * kPi / samples, hi = tBest + 2 * kPi / samples;
        for (int i = 0; i < 200; ++i)
        {
            const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            if (xAt(m1) < xAt(m2)) lo = m1; else hi = m2;
        }
        const double best = xAt((lo + hi) / 2);
        s.minX = e.centerX - best;
        s.maxX = e.centerX + best;
        s.what = "ellipse";
        break;
    }
    default:
    {
        // Circles in mm: with z scales far below x scales the ring spans a few raw values per point.
        const double outer = rnd.Uniform(0.05, 0.4) * std::min(xSpan, zSpan);
        const Qvl::AnnularSector2d<double> a =
            Ring(rnd.Uniform(x0, x1), rnd.Uniform(z0, z1), rnd.Chance(0.3) ? 0.0 : rnd.Uniform(0.1, 0.9) * outer,
                 outer, rnd.Uniform(-360, 360), rnd.Chance(0.2) ? -360.0 : rnd.Uniform(-400, 400));
        s.roi = std::make_shared<Qvl::CircleRoiProfile>(a, f.width, f.scale, f.offset, uniform, nullptr);
        s.reference = [a](double x, double z) { return RingReference(a, x, z); };
        s.minX = a.centerX - outer;
        s.maxX = a.centerX + outer;
        s.what = "circle";
        break;
    }
    }
    return s;
}

/* Heights: mostly random, some null, some at the grid polygons' vertex heights. */
std::vector<k16s> RandomHeights(Random& rnd, unsigned int count, const std::vector<k16s>& special)
{
    std::vector<k16s> h(count);
    for (unsigned int i = 0; i < count; ++i)
    {
        if (rnd.Chance(0.05))
            h[i] = -32768;
        else if (!special.empty() && rnd.Chance(0.5))
            h[i] = special[(size_t)rnd.Int(0, (int)special.size() - 1)];
        else
            h[i] = (k16s)rnd.Int(-2000, 2000);
    }
    return h;
}

/* Union of references: inside when one member is, unknown when one is unknown. */
int UnionReference(const std::vector<Reference>& refs, double x, double z)
{
    int result = -1;
    for (const Reference& r : refs)
    {
        const int d = r(x, z);
        if (d > 0) return 1;
        if (d == 0) result = 0;
    }
    return result;
}

/* Compares a uniform-profile mask with the reference at every point of the frame. */
void CheckUniform(RoiProfile& roi, const Frame& f, const std::vector<k16s>& heights, const Reference& reference,
                  Tally* tally, const std::string& what, const std::vector<k16s>* vertexHeights = nullptr)
{
    const RunLength<int> s = roi.GetBoundingSegment();
    const std::vector<uint8_t> mask = MaskOf(roi);
    ASSERT_EQ(mask.size(), (size_t)std::max(s.length, 0)) << what;
    int failures = 0;

    // Inside the segment: the positions the region itself walks, by repeated addition.
    double x = f.offset.x + s.start * f.scale.x;
    for (int i = 0; i < s.length; ++i, x += f.scale.x)
    {
        const int p = s.start + i;
        ASSERT_TRUE(p >= 0 && p < (int)f.width) << what;
        EXPECT_TRUE(mask[i] == 0 || mask[i] == 1);
        int expected = -1;
        if (heights[p] != -32768) expected = reference(x, f.offset.y + heights[p] * f.scale.y);
        if (expected == 0)
        {
            ++tally->skipped;
            continue;
        }
        ++tally->compared;
        tally->inside += expected > 0;
        if (vertexHeights && std::find(vertexHeights->begin(), vertexHeights->end(), heights[p]) != vertexHeights->end())
            ++tally->atVertexHeight;
        if ((expected > 0) != (mask[i] != 0) && failures++ < 5)
            ADD_FAILURE() << what << ": point " << p << " at (" << x << ", " << heights[p] << ") expected "
                          << (expected > 0);
    }
    // Outside it nothing may be inside.
    for (int p = 0; p < (int)f.width; ++p)
    {
        if (p >= s.start && p < s.start + s.length) continue;
        if (heights[p] == -32768) continue;
        const double px = f.offset.x + p * f.scale.x;
        if (reference(px, f.offset.y + heights[p] * f.scale.y) > 0 && failures++ < 5)
            ADD_FAILURE() << what << ": point " << p << " is inside but outside the segment";
    }
}

void CheckRaw(RoiProfile& roi, const Frame& f, const std::vector<kPoint16s>& points, const Reference& reference,
              Tally* tally, const std::string& what, const std::vector<k16s>* vertexHeights = nullptr)
{
    const RunLength<int> s = roi.GetBoundingSegment();
    ExpectSegment(s, 0, (int)points.size());
    const std::vector<uint8_t> mask = MaskOf(roi);
    ASSERT_EQ(mask.size(), points.size()) << what;
    int failures = 0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        int expected = -1;
        if (points[i].x != -32768 && points[i].y != -32768)
            expected = reference(f.offset.x + points[i].x * f.scale.x, f.offset.y + points[i].y * f.scale.y);
        if (expected == 0)
        {
            ++tally->skipped;
            continue;
        }
        ++tally->compared;
        tally->inside += expected > 0;
        if (vertexHeights &&
            std::find(vertexHeights->begin(), vertexHeights->end(), points[i].y) != vertexHeights->end())
            ++tally->atVertexHeight;
        if ((expected > 0) != (mask[i] != 0) && failures++ < 5)
            ADD_FAILURE() << what << ": raw point " << i << " (" << points[i].x << ", " << points[i].y
                          << ") expected " << (expected > 0);
    }
}

/* Skips come from grid polygons (points on a vertex or on a horizontal edge); below 1 %. */
void ExpectFewSkipped(const Tally& t)
{
    EXPECT_GT(t.compared, 10000u);
    EXPECT_GT(t.inside, 1000u);
    EXPECT_GT(t.atVertexHeight, 1000u);
    EXPECT_LT(t.skipped * 100, t.compared) << "skipped " << t.skipped << " of " << t.compared;
}
}

TEST(RoiProfileRandom, SingleShapesOnUniformProfiles)
{
    Random rnd(20240611);
    Tally tally;
    for (int trial = 0; trial < 600; ++trial)
    {
        const Frame f = RandomFrame(rnd);
        std::vector<k16s> grid;
        const int kind = trial % 6;
        Shape s = RandomShape(rnd, f, 1, kind, &grid);
        const std::vector<k16s> heights = RandomHeights(rnd, f.width, grid);
        const std::string what = s.what + " #" + std::to_string(trial);

        // The segment is the index run of the x extent worked out here.
        const RunLength<int> seg = s.roi->GetBoundingSegment();
        EXPECT_NEAR(s.roi->GetWorldSegment().start, s.minX, 1e-6) << what;
        EXPECT_NEAR(s.roi->GetWorldSegment().start + s.roi->GetWorldSegment().length, s.maxX, 1e-6) << what;
        const RunLength<int> expected = IndicesOf(s.minX, s.maxX - s.minX, f.width, f.offset.x, f.scale.x);
        EXPECT_EQ(seg.length, expected.length) << what;
        if (expected.length > 0 && seg.length == expected.length)
        {
            EXPECT_EQ(seg.start, expected.start) << what;
        }

        Qvl::Profile profile = UniformProfile(f.offset, f.scale, heights);
        s.roi->ApplyRoi(profile);
        CheckUniform(*s.roi, f, heights, s.reference, &tally, what, &grid);
    }
    ExpectFewSkipped(tally);
}

TEST(RoiProfileRandom, SingleShapesOnRawProfiles)
{
    Random rnd(77);
    Tally tally;
    for (int trial = 0; trial < 600; ++trial)
    {
        const Frame f = RandomFrame(rnd);
        std::vector<k16s> grid;
        Shape s = RandomShape(rnd, f, 0, trial % 6, &grid);

        // Raw x values over the frame's span and a little beyond; z values as heights.
        const int maxX = (int)std::min(32000u, f.width * 3 / 2);
        std::vector<kPoint16s> points(f.width);
        for (kPoint16s& p : points)
        {
            p.x = (k16s)rnd.Int(-maxX / 5, maxX);
            p.y = !grid.empty() && rnd.Chance(0.5) ? grid[(size_t)rnd.Int(0, (int)grid.size() - 1)]
                                                   : (k16s)rnd.Int(-2000, 2000);
            if (rnd.Chance(0.03)) p.x = -32768;
            if (rnd.Chance(0.03)) p.y = -32768;
        }
        Qvl::Profile profile = RawProfile(f.offset, f.scale, points);
        s.roi->ApplyRoi(profile);
        CheckRaw(*s.roi, f, points, s.reference, &tally, s.what + " #" + std::to_string(trial), &grid);
    }
    ExpectFewSkipped(tally);
}

TEST(RoiProfileRandom, ComposedRegionsBothForms)
{
    Random rnd(4242);
    Tally uniformTally, rawTally;
    for (int trial = 0; trial < 300; ++trial)
    {
        const Frame f = RandomFrame(rnd);
        const int uniform = trial % 2;
        std::vector<k16s> grid;
        std::vector<Reference> refs;
        std::shared_ptr<Qvl::ComposedRoiProfile> composed = std::make_shared<Qvl::ComposedRoiProfile>(uniform, nullptr);
        std::shared_ptr<Qvl::ComposedRoiProfile> nested = std::make_shared<Qvl::ComposedRoiProfile>(uniform, nullptr);
        const int members = rnd.Int(1, 4);
        for (int m = 0; m < members; ++m)
        {
            Shape s = RandomShape(rnd, f, uniform, rnd.Int(0, 5), &grid);
            refs.push_back(s.reference);
            // Some members arrive through a nested composed region, which Add flattens.
            if (m % 2) nested->Add(s.roi); else composed->Add(s.roi);
        }
        composed->Add(nested);
        ASSERT_EQ(composed->GetRoiCount(), members);
        const Reference reference = [refs](double x, double z) { return UnionReference(refs, x, z); };
        const std::string what = "composed #" + std::to_string(trial);

        if (uniform)
        {
            const std::vector<k16s> heights = RandomHeights(rnd, f.width, grid);
            Qvl::Profile profile = UniformProfile(f.offset, f.scale, heights);
            composed->ApplyRoi(profile);
            // The own segment covers exactly the members' segments.
            int first = INT_MAX, end = INT_MIN;
            for (int i = 0; i < members; ++i)
            {
                const RunLength<int> sub = composed->GetSubBoundingSegment((unsigned)i);
                if (sub.length <= 0) continue;
                first = std::min(first, sub.start);
                end = std::max(end, sub.start + sub.length);
            }
            const RunLength<int> seg = composed->GetBoundingSegment();
            if (first == INT_MAX)
                EXPECT_EQ(seg.length, 0) << what;
            else
                ExpectSegment(seg, first, end - first);
            CheckUniform(*composed, f, heights, reference, &uniformTally, what);
        }
        else
        {
            std::vector<kPoint16s> points(f.width);
            for (kPoint16s& p : points)
            {
                p.x = (k16s)rnd.Int(-100, (int)f.width * 3 / 2);
                p.y = (k16s)rnd.Int(-2000, 2000);
                if (rnd.Chance(0.03)) p.y = -32768;
            }
            Qvl::Profile profile = RawProfile(f.offset, f.scale, points);
            composed->ApplyRoi(profile);
            CheckRaw(*composed, f, points, reference, &rawTally, what);
        }
    }
    EXPECT_GT(uniformTally.compared, 5000u);
    EXPECT_GT(uniformTally.inside, 500u);
    EXPECT_GT(rawTally.compared, 5000u);
    EXPECT_GT(rawTally.inside, 500u);
}

TEST(RoiProfileRandom, AnchoredShapesFollowTheRigidMotion)
{
    // With x, y (here z) and zAngle set a shape moves rigidly: p' = R p + t. The anchored region
    // must select the points whose pre-image the original shape holds.
    Random rnd(99);
    Tally tally;
    for (int trial = 0; trial < 300; ++trial)
    {
        const Frame f = RandomFrame(rnd);
        std::vector<k16s> grid;
        Shape s = RandomShape(rnd, f, 1, trial % 6, &grid);
        const bool turn = trial % 3 != 0;
        const double span = f.width * f.scale.x;
        // Small turns: they are about the origin, which may lie far from the frame.
        const Qvl::Anchor anchor = {rnd.Uniform(-0.2, 0.2) * span, rnd.Uniform(-1000, 1000) * f.scale.y, kNullD,
                                    turn ? rnd.Uniform(-2, 2) : kNullD};
        std::shared_ptr<RoiProfile> moved = s.roi->ApplyAnchor(anchor);
        const double a = turn ? anchor.zAngle * kPi / 180.0 : 0.0;
        const double tx = anchor.x, tz = anchor.y;
        const Reference original = s.reference;
        const Reference reference = [=](double x, double z) {
            const double dx = x - tx, dz = z - tz;
            return original(std::cos(a) * dx + std::sin(a) * dz, -std::sin(a) * dx + std::cos(a) * dz);
        };
        const std::vector<k16s> heights = RandomHeights(rnd, f.width, {});
        Qvl::Profile profile = UniformProfile(f.offset, f.scale, heights);
        moved->ApplyRoi(profile);
        CheckUniform(*moved, f, heights, reference, &tally, "anchored " + s.what + " #" + std::to_string(trial));
    }
    EXPECT_GT(tally.compared, 5000u);
    EXPECT_GT(tally.inside, 500u);
}
