/* Farthest-point Voronoi diagram of the vertices of a strictly convex polygon: the cells where
 * one vertex is farther than every other. The diagram is a tree: its vertices are the centres of
 * the circles through three polygon vertices that hold the whole polygon, its bounded edges join
 * two such centres, and every polygon edge gives one unbounded edge. */
#ifndef QVL_FARTHEST_VORONOI_H
#define QVL_FARTHEST_VORONOI_H

#include <kApi/kApiDef.h>

#include <vector>

namespace Qvl
{
struct FarthestVoronoi
{
    struct Vertex
    {
        kPoint64f position;     // equidistant from the three sites, farther than from any other
        int sites[3];           // polygon indices, counter-clockwise
    };

    /* Points equidistant from sites[0] and sites[1] and farther from them than from any other
     * site: the segment from vertices[from] to vertices[to], or, when to is -1, the ray from
     * vertices[from] along direction (which is not normalised). */
    struct Edge
    {
        int sites[2];
        int from;
        int to;
        kPoint64f direction;
    };

    std::vector<Vertex> vertices;
    std::vector<Edge> edges;
};

/* Builds the diagram of `polygon`, whose vertices run counter-clockwise with no three collinear.
 * It repeatedly takes off the vertex whose circle through it and its two neighbours is the
 * largest (the larger angle at the vertex breaks a tie): that circle holds every vertex left, so
 * its three points make a triangle of the farthest-point triangulation. False, with the diagram
 * empty, for fewer than 3 vertices or a coordinate that is not finite. */
bool FarthestPointVoronoi(const std::vector<kPoint64f>& polygon, FarthestVoronoi& diagram);
}

#endif
