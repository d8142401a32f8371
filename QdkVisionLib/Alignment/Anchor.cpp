// Moves taught shapes along with a part's measured displacement. Rectangles and boxes go through
// AnchorPlanar, which turns and shifts the centre; a sector is reduced to a region of zero size at
// its centre, sent through the same rule and copied back. Point sets and polygons take the other
// path, AnchorPoints, which builds one RefFrame and applies it to the points. The paths differ
// when x or y is unset but the angle is set: a region's position is then only shifted, while
// points still turn about the origin.
#define QO_SOURCE_PATH "QdkVisionLib/Alignment/Anchor"

#include <QdkVisionLib/Alignment/Anchor.h>
#include <QdkVisionLib/Alignment/RefFrame.h>
#include <Qo/QoException.h>
#include <kApi/kArrayList.h>

#include <cmath>

namespace Qvl
{
namespace
{
inline bool IsNull(double v)
{
    return v == GetNull<double>();
}

// The position and angle of a rectangle; shared by every region and sector form.
void AnchorPlanar(const Anchor& anchor, const Region2d<double>& in, Region2d<double>* out)
{
    // Working on a copy keeps width, height and unset fields as they came, and lets out be the
    // same object as in.
    Region2d<double> r = in;

    const bool xSet = !IsNull(anchor.x);
    const bool ySet = !IsNull(anchor.y);
    const bool angleSet = !IsNull(anchor.zAngle);
    // Turning a null corner would make finite garbage of it; such a position is only shifted.
    const bool positionSet = !IsNull(in.x) && !IsNull(in.y);

    if (xSet && ySet && angleSet && positionSet)
    {
        // The centre is what turns, as the corner is defined before rotation. A 4 x 2 region with
        // its corner at (10, 0) has the centre (12, 1); an anchor of 90 degrees and (5, 5) takes
        // it to (4, 17), and half the size taken off gives the corner (2, 16).
        const double cx = in.x + in.width * 0.5;
        const double cy = in.y + in.height * 0.5;
        double mx = 0.0;
        double my = 0.0;
        RotateZTranslateXY(cx, cy, anchor.zAngle, anchor.x, anchor.y, &mx, &my);
        r.x = mx - in.width * 0.5;
        r.y = my - in.height * 0.5;
    }
    else
    {
        // Each axis stands alone here: with x = 5, y unset and 90 degrees, the corner moves 5 in
        // x, while the angle below still grows by 90.
        if (xSet && !IsNull(in.x))
        {
            r.x = in.x + anchor.x;
        }
        if (ySet && !IsNull(in.y))
        {
            r.y = in.y + anchor.y;
        }
    }

    // Never wrapped: 350 + 20 stays 370.
    if (angleSet && !IsNull(in.zAngle))
    {
        r.zAngle = in.zAngle + anchor.zAngle;
    }

    *out = r;
}

Region2d<double> ToRegion2d(const Region3d<double>& box)
{
    return Region2d<double>{box.x, box.y, box.width, box.height, box.zAngle};
}

void AnchorBox(const Anchor& anchor, const Region3d<double>& in, Region3d<double>* out)
{
    Region2d<double> planar;
    AnchorPlanar(anchor, ToRegion2d(in), &planar);

    Region3d<double> r = in;
    r.x = planar.x;
    r.y = planar.y;
    r.width = planar.width;
    r.height = planar.height;
    r.zAngle = planar.zAngle;
    // Height is independent of the planar rule, so a set z moves the box even when x, y or the
    // angle is unset.
    if (!IsNull(anchor.z) && !IsNull(in.z))
    {
        r.z = in.z + anchor.z;
    }
    r.depth = in.depth;
    *out = r;
}

template <typename P>
void AnchorPoints(const Anchor& anchor, const P* in, unsigned int count, P* out)
{
    if (IsNull(anchor.x) && IsNull(anchor.y) && IsNull(anchor.z) && IsNull(anchor.zAngle))
    {
        if (in != out)
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                out[i] = in[i];
            }
        }
        return;
    }

    // Unlike regions, a missing component counts as 0 here, so a set angle always turns the points.
    const kPoint3d64f origin{IsNull(anchor.x) ? 0.0 : anchor.x,
                             IsNull(anchor.y) ? 0.0 : anchor.y,
                             IsNull(anchor.z) ? 0.0 : anchor.z};
    const double angle = IsNull(anchor.zAngle) ? 0.0 : anchor.zAngle;

    // ApplyN is overloaded for both point types used with this template, and it finishes each
    // point before the next, so in may equal out.
    RefFrame frame;
    frame.SetIdentity();
    frame.SetFrame(origin, angle);
    frame.ApplyN(in, count, out);
}
}

void RotateZTranslateXY(double x, double y, double angle, double tx, double ty, double* outX, double* outY)
{
    const double t = angle * M_PI / 180.0;
    const double c = std::cos(t);
    const double s = std::sin(t);
    const double nx = x * c - y * s + tx;
    const double ny = x * s + y * c + ty;
    *outX = nx;
    *outY = ny;
}

void ApplyAnchorToRegion2d(const Anchor& anchor, const Region2d<double>* in, Region2d<double>* out)
{
    AnchorPlanar(anchor, *in, out);
}

void ApplyAnchorToRegion3d(const Anchor& anchor, const Region3d<double>* in, Region3d<double>* out)
{
    AnchorBox(anchor, *in, out);
}

void AnchorRectangle(const Anchor& anchor, const Region2d<double>& in, Region2d<double>* out)
{
    AnchorPlanar(anchor, in, out);
}

void AnchorRectangle(const Anchor& anchor, const Region3d<double>& in, Region3d<double>* out)
{
    AnchorBox(anchor, in, out);
}

void AnchorSurfaceRegion(const Anchor& anchor, const Region3d<double>* in, Region3d<double>* out)
{
    AnchorBox(anchor, *in, out);
}

void AnchorEllipticalSector(const Anchor& anchor, const EllipticalSector2d<double>& in, EllipticalSector2d<double>* out)
{
    // With zero width and height the corner is the centre, so the rectangle rule moves the centre
    // itself and no half size enters.
    Region2d<double> centre{in.centerX, in.centerY, 0.0, 0.0, in.rotation};
    AnchorRectangle(anchor, centre, &centre);

    EllipticalSector2d<double> r = in;
    r.centerX = centre.x;
    r.centerY = centre.y;
    r.rotation = centre.zAngle;
    *out = r;
}

void AnchorEllipticalSector(const Anchor& anchor, const EllipticalSector3d<double>& in, EllipticalSector3d<double>* out)
{
    // The sixth value is the box's z, so centerZ takes the anchor's height shift; the sector's own
    // z and depth are not passed in and stay.
    Region3d<double> centre{in.centerX, in.centerY, 0.0, 0.0, in.rotation, in.centerZ, 0.0};
    AnchorSurfaceRegion(anchor, &centre, &centre);

    EllipticalSector3d<double> r = in;
    r.centerX = centre.x;
    r.centerY = centre.y;
    r.centerZ = centre.z;
    r.rotation = centre.zAngle;
    *out = r;
}

void AnchorAnnularSector(const Anchor& anchor, const AnnularSector2d<double>& in, AnnularSector2d<double>* out)
{
    // Starting from angle 0, the region comes back holding just the anchor's angle, or 0 when that
    // is unset, ready to be added to startAngle: 30 with an anchor of 45 gives 75.
    Region2d<double> centre{in.centerX, in.centerY, 0.0, 0.0, 0.0};
    AnchorRectangle(anchor, centre, &centre);

    AnnularSector2d<double> r = in;
    r.centerX = centre.x;
    r.centerY = centre.y;
    r.startAngle = in.startAngle + centre.zAngle;
    *out = r;
}

void AnchorAnnularSector(const Anchor& anchor, const AnnularSector3d<double>& in, AnnularSector3d<double>* out)
{
    Region3d<double> centre{in.centerX, in.centerY, 0.0, 0.0, 0.0, in.centerZ, 0.0};
    AnchorSurfaceRegion(anchor, &centre, &centre);

    AnnularSector3d<double> r = in;
    r.centerX = centre.x;
    r.centerY = centre.y;
    r.centerZ = centre.z;
    r.startAngle = in.startAngle + centre.zAngle;
    *out = r;
}

void AnchorPointSetRegion(Anchor anchor, const kPoint3d64f* in, unsigned int count, kPoint3d64f* out)
{
    AnchorPoints(anchor, in, count, out);
}

void AnchorPointSetRegion(Anchor anchor, const Point3d<double>* in, unsigned int count, Point3d<double>* out)
{
    AnchorPoints(anchor, in, count, out);
}

void AnchorPointSetRegion(const Anchor& anchor, void* const* in, void** out, void* allocator)
{
    const kType pointType = kTypeOf(kPoint3d64f);

    if (in == nullptr || *in == nullptr || !kObject_Is(*in, kTypeOf(kArrayList)) ||
        kArrayList_ItemType(*in) != pointType || out == nullptr)
    {
        QoThrow(kERROR_PARAMETER);
    }
    // Purging the output first would empty a shared input; an output of smaller items would be
    // overrun by the points written into it.
    if (*out != nullptr &&
        (*out == *in || !kObject_Is(*out, kTypeOf(kArrayList)) || kArrayList_ItemType(*out) != pointType))
    {
        QoThrow(kERROR_PARAMETER);
    }

    // The purge comes before the empty test, so an empty input leaves an existing list empty,
    // while a null handle stays null.
    if (*out != nullptr)
    {
        QoTest(kArrayList_Purge(*out));
    }

    const kSize n = kArrayList_Count(*in);
    if (n == 0)
    {
        return;
    }

    if (*out == nullptr)
    {
        QoTest(kArrayList_Construct(out, pointType, n, allocator));
    }
    // The raw writes below need n items in place, not just room for them.
    QoTest(kArrayList_Resize(*out, n));

    AnchorPoints(anchor, static_cast<const kPoint3d64f*>(kArrayList_Data(*in)), (unsigned int)n,
                 static_cast<kPoint3d64f*>(kArrayList_Data(*out)));
}

void AnchorPolygon(const Anchor& anchor, const std::vector<Point2d<double>>& in, std::vector<Point2d<double>>* out)
{
    if (out == nullptr)
    {
        QoThrow(kERROR_PARAMETER);
    }
    if (in.empty())
    {
        return;
    }

    // Lifted to z = 0 to share the point-set rule; a height shift from the anchor is lost on the
    // way back. The whole input is read before out is cleared, so both may be the same vector.
    std::vector<Point3d<double>> points(in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        points[i].x = in[i].x;
        points[i].y = in[i].y;
        points[i].z = 0.0;
    }
    AnchorPointSetRegion(anchor, points.data(), (unsigned int)points.size(), points.data());

    out->clear();
    out->reserve(points.size());
    for (const Point3d<double>& p : points)
    {
        out->push_back(Point2d<double>{p.x, p.y});
    }
}

void AnchorPolygon(const Anchor& anchor, const std::vector<Point3d<double>>& in, std::vector<Point3d<double>>* out)
{
    if (out == nullptr)
    {
        QoThrow(kERROR_PARAMETER);
    }
    if (in.empty())
    {
        return;
    }

    // Sized first, as the points are written through data() and not appended.
    out->resize(in.size());
    AnchorPointSetRegion(anchor, in.data(), (unsigned int)in.size(), out->data());
}
}
