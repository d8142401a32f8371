/* Minimum zone circle of a 2-D point set: two concentric circles enclosing all points with the
 * smallest radial distance between them, and the exchange steps that find it. */
#ifndef QVL_FIT_ZONE_H
#define QVL_FIT_ZONE_H

#include <kApi/kApiDef.h>
#include <QdkVisionLib/Fitting/FitLine.h>

#include <vector>

namespace Qvl
{
/* The narrowest of three zones: the one found by exchanging two outer and two inner contact
 * points (starting from the circumscribed circle's contacts and the inscribed circle's sites),
 * the inscribed circle's zone and the circumscribed circle's zone; ties keep the earlier. That
 * zone is kept when it is within 1e-9 of the set's diameter as narrow as the narrowest one
 * (FitCircle_MZCNarrowest); otherwise, or when there is none (an arc under 180 degrees has no
 * inscribed circle inside its hull), the narrowest one is returned. outerPoints receives the points
 * on the outer circle, innerPoints those on the inner one. Every output may be null. Fewer than 3
 * points or collinear points leave everything null and the lists empty. When the inscribed or
 * circumscribed fit refuses a set that has a zone (four or more co-circular inscribed sites, as
 * on a rectangle), the narrowest zone is returned; on a set with no zone their exceptions (-988)
 * pass through. The platform's out-of-memory status is thrown when a diagram cannot be built.
 * Where no circle fits more narrowly than a straight band, zones keep narrowing as the centre
 * moves away and none is the narrowest: the narrowest zone among the search's candidates is
 * returned, measured at its centre. */
void FitCircle_MZC(const kPoint64f* points, unsigned count, kPoint64f* centre, double* innerRadius,
                   double* outerRadius, std::vector<kPoint64f>* outerPoints, std::vector<kPoint64f>* innerPoints);

/* The narrowest zone itself, searched over the vertices of the nearest-point and the
 * farthest-point Voronoi diagrams and the crossings of their edges; FitCircle_MZC takes it where
 * the exchange's zone is wider. Contacts: two outer and two inner points where edges cross, three
 * inner and the farthest point at a nearest-point vertex, three outer and the nearest point at a
 * farthest-point vertex. False, with the outputs untouched, for fewer than 4 points, points all
 * on one line, a coordinate that is not finite or a set so large that squared distances would
 * overflow. Throws the platform's out-of-memory status when
 * the diagram cannot be built. */
bool FitCircle_MZCNarrowest(const kPoint64f* points, unsigned count, kPoint64f* centre, double* innerRadius,
                            double* outerRadius, std::vector<kPoint64f>* outerPoints,
                            std::vector<kPoint64f>* innerPoints);

/* The zone of four points (two outer, then two inner): centred where the perpendicular bisectors
 * of the two pairs cross, outer radius through four[0], inner through four[2]. True, with the
 * zone written to the outputs given, when every point of `contain` lies in it within FLT_EPSILON;
 * false, writing nothing, when it does not, when `four` does not hold 4 points or the bisectors
 * do not cross. */
bool CheckFourPointsMZC(const std::vector<kPoint64f>& contain, const std::vector<kPoint64f>& four, kPoint64f* centre,
                        double* innerRadius, double* outerRadius, double* width);

/* Appends to outer the point farthest outside the outer circle and to inner the point nearest
 * inside the inner circle (each by more than FLT_EPSILON), when there is one. True when something
 * was appended. */
bool CheckAndUpdateFourPointsMZC(const kPoint64f* points, unsigned count, std::vector<kPoint64f>& outer,
                                 std::vector<kPoint64f>& inner, kPoint64f centre, double innerRadius,
                                 double outerRadius);

/* One exchange: drops one candidate from each list that holds three (lists of sizes 3/3, 3/2 or
 * 2/3), keeping the narrowest combination whose zone still holds the dropped points. True, with
 * its zone written to the outputs given and the lists reduced to the chosen four, when one
 * passes; otherwise false and nothing changes. `four` is working storage. */
bool SelectFourPointsMZC(std::vector<kPoint64f>& outer, std::vector<kPoint64f>& inner, std::vector<kPoint64f>& four,
                         kPoint64f* centre, double* innerRadius, double* outerRadius, double* width);
}

#endif
