#define QO_SOURCE_PATH "QdkVisionLib/Fitting/Fit"

#include <QdkVisionLib/Fitting/FitZone.h>
#include <QdkVisionLib/Fitting/FitCircumscribed.h>
#include <QdkVisionLib/Fitting/FitInscribed.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace Qvl
{
namespace
{
const double kNull = GetNull<double>();

/* The exchange gives up after this many selections. */
const int kMaxSelections = 1002;

inline bool SamePoint(const kPoint64f& a, const kPoint64f& b)
{
    return a.x == b.x && a.y == b.y;
}

struct Zone
{
    kPoint64f centre = {kNull, kNull};
    double innerRadius = kNull;
    double outerRadius = kNull;
    double width = DBL_MAX;
    std::vector<kPoint64f> outerPoints;
    std::vector<kPoint64f> innerPoints;
};
}

bool CheckFourPointsMZC(const std::vector<kPoint64f>& contain, const std::vector<kPoint64f>& four, kPoint64f* centre,
                        double* innerRadius, double* outerRadius, double* width)
{
    if (four.size() != 4)
        return false;

    const kPoint64f c = LineLineIntersect2d(LinePerpendicularBisector2d(four[0], four[1]),
                                            LinePerpendicularBisector2d(four[2], four[3]));
    if (c.x == kNull || c.y == kNull)
        return false;

    const double ro = PointPointDistance2d(c, four[0]);
    const double ri = PointPointDistance2d(c, four[2]);
    for (const kPoint64f& p : contain)
    {
        const double d = PointPointDistance2d(c, p);
        // Written so that a distance that is not a number fails.
        if (!(ri - d <= FLT_EPSILON && d - ro <= FLT_EPSILON))
            return false;
    }

    if (centre)
        *centre = c;
    if (innerRadius)
        *innerRadius = ri;
    if (outerRadius)
        *outerRadius = ro;
    if (width)
        *width = ro - ri;
    return true;
}

bool SelectFourPointsMZC(std::vector<kPoint64f>& outer, std::vector<kPoint64f>& inner, std::vector<kPoint64f>& four,
                         kPoint64f* centre, double* innerRadius, double* outerRadius, double* width)
{
    const size_t no = outer.size();
    const size_t ni = inner.size();
    if (!((no == 3 && ni == 3) || (no == 3 && ni == 2) || (no == 2 && ni == 3)))
        return false;

    // One index per list that holds three: the point dropped from it.
    const int outerChoices = no == 3 ? 3 : 1;
    const int innerChoices = ni == 3 ? 3 : 1;

    bool chosen = false;
    int bestI = 0;
    int bestJ = 0;
    kPoint64f bestCentre = {kNull, kNull};
    double bestInner = kNull;
    double bestOuter = kNull;
    double bestWidth = DBL_MAX;
    std::vector<kPoint64f> bestFour;
    std::vector<kPoint64f> excluded;
    excluded.reserve(2);

    for (int i = 0; i < outerChoices; ++i)
    {
        for (int j = 0; j < innerChoices; ++j)
        {
            excluded.clear();
            four.clear();
            if (no == 3)
            {
                excluded.push_back(outer[i]);
                for (int k = 0; k < 3; ++k)
                    if (k != i)
                        four.push_back(outer[k]);
            }
            else
            {
                four.push_back(outer[0]);
                four.push_back(outer[1]);
            }
            if (ni == 3)
            {
                excluded.push_back(inner[j]);
                for (int k = 0; k < 3; ++k)
                    if (!SamePoint(inner[k], inner[j]))
                        four.push_back(inner[k]);
            }
            else
            {
                four.push_back(inner[0]);
                four.push_back(inner[1]);
            }

            kPoint64f c;
            double ri;
            double ro;
            double w;
            if (CheckFourPointsMZC(excluded, four, &c, &ri, &ro, &w) && w < bestWidth)
            {
                chosen = true;
                bestI = i;
                bestJ = j;
                bestCentre = c;
                bestInner = ri;
                bestOuter = ro;
                bestWidth = w;
                bestFour = four;
            }
        }
    }
    if (!chosen)
        return false;

    if (centre)
        *centre = bestCentre;
    if (innerRadius)
        *innerRadius = bestInner;
    if (outerRadius)
        *outerRadius = bestOuter;
    if (width)
        *width = bestWidth;
    if (no == 3)
        outer.erase(outer.begin() + bestI);
    if (ni == 3)
        inner.erase(inner.begin() + bestJ);
    four = bestFour;
    return true;
}

bool CheckAndUpdateFourPointsMZC(const kPoint64f* points, unsigned count, std::vector<kPoint64f>& outer,
                                 std::vector<kPoint64f>& inner, kPoint64f centre, double innerRadius,
                                 double outerRadius)
{
    if (!points || count == 0)
        return false;

    double nearest = DBL_MAX;
    double farthest = -DBL_MAX;
    const kPoint64f* nearestPoint = nullptr;
    const kPoint64f* farthestPoint = nullptr;
    for (unsigned i = 0; i < count; ++i)
    {
        const double d = PointPointDistance2d(centre, points[i]);
        if (innerRadius - d > FLT_EPSILON)
        {
            if (d < nearest)
            {
                nearest = d;
                nearestPoint = &points[i];
            }
        }
        else if (d - outerRadius > FLT_EPSILON && d > farthest)
        {
            farthest = d;
            farthestPoint = &points[i];
        }
    }

    if (farthestPoint)
        outer.push_back(*farthestPoint);
    if (nearestPoint)
        inner.push_back(*nearestPoint);
    return farthestPoint || nearestPoint;
}

void FitCircle_MZC(const kPoint64f* points, unsigned count, kPoint64f* centre, double* innerRadius,
                   double* outerRadius, std::vector<kPoint64f>* outerPoints, std::vector<kPoint64f>* innerPoints)
{
    if (centre)
        centre->x = centre->y = kNull;
    if (innerRadius)
        *innerRadius = kNull;
    if (outerRadius)
        *outerRadius = kNull;
    if (outerPoints)
        outerPoints->clear();
    if (innerPoints)
        innerPoints->clear();

    kPoint64f micCentre;
    double micRadius;
    double micOuter;
    double micInner;
    std::vector<kPoint64f> micOuterPoints;
    std::vector<kPoint64f> micInnerPoints;
    std::vector<kPoint64f> micDefining;
    FitCircle_MIC(points, count, &micCentre, &micRadius, &micOuter, &micInner, &micOuterPoints, &micInnerPoints,
                  &micDefining);
    if (micCentre.x == kNull || micCentre.y == kNull)
        return;

    kPoint64f mccCentre;
    double mccRadius;
    double mccOuter;
    double mccInner;
    std::vector<kPoint64f> mccOuterPoints;
    std::vector<kPoint64f> mccInnerPoints;
    std::vector<kPoint64f> mccDefining;
    FitCircle_MCC(points, count, &mccCentre, &mccRadius, &mccOuter, &mccInner, &mccOuterPoints, &mccInnerPoints,
                  &mccDefining);
    if (mccCentre.x == kNull || mccCentre.y == kNull)
        return;

    // The exchange: two outer and two inner contacts at a time.
    std::vector<kPoint64f> outerCandidates = mccDefining;
    std::vector<kPoint64f> innerCandidates = micDefining;
    std::vector<kPoint64f> four;
    four.reserve(4);
    Zone exchange;
    for (int left = kMaxSelections;;)
    {
        if (SelectFourPointsMZC(outerCandidates, innerCandidates, four, &exchange.centre, &exchange.innerRadius,
                                &exchange.outerRadius, &exchange.width))
        {
            exchange.outerPoints.assign(four.begin(), four.begin() + 2);
            exchange.innerPoints.assign(four.begin() + 2, four.end());
        }
        if (--left == 0)
        {
            exchange.width = DBL_MAX;
            break;
        }
        if (!CheckAndUpdateFourPointsMZC(points, count, outerCandidates, innerCandidates, exchange.centre,
                                         exchange.innerRadius, exchange.outerRadius))
            break;
    }

    const Zone* chosen = &exchange;

    Zone inscribed;
    inscribed.centre = micCentre;
    inscribed.innerRadius = micInner;
    inscribed.outerRadius = micOuter;
    inscribed.width = micOuter - micInner;
    inscribed.outerPoints = micOuterPoints;
    inscribed.innerPoints = micDefining;
    if (inscribed.width < chosen->width)
        chosen = &inscribed;

    // The circumscribed zone's inner circle is measured from its final centre: the nearest
    // distance the circumscribed fit reports may come from an earlier centre.
    Zone circumscribed;
    circumscribed.centre = mccCentre;
    circumscribed.outerRadius = mccRadius;
    circumscribed.outerPoints = mccOuterPoints;
    double nearest = DBL_MAX;
    unsigned nearestIndex = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        const double d = PointPointDistance2d(mccCentre, points[i]);
        if (d < nearest)
        {
            nearest = d;
            nearestIndex = i;
        }
    }
    circumscribed.innerRadius = nearest;
    circumscribed.innerPoints.assign(1, points[nearestIndex]);
    circumscribed.width = mccRadius - nearest;
    if (circumscribed.width < chosen->width)
        chosen = &circumscribed;

    if (centre)
        *centre = chosen->centre;
    if (innerRadius)
        *innerRadius = chosen->innerRadius;
    if (outerRadius)
        *outerRadius = chosen->outerRadius;
    if (outerPoints)
        *outerPoints = chosen->outerPoints;
    if (innerPoints)
        *innerPoints = chosen->innerPoints;
}
}
