/* Voronoi diagram of 2-D points by Fortune's sweep line. Sites are swept in increasing y; every
 * edge is clipped to a box, every site gets the closed polygon of its cell as a list of graph
 * edges sorted by angle, and a separate pass builds the vertices with their incident edges.
 *
 * All memory comes from the caller's allocation function, in one zero-filled block for the
 * context, the sites and the event heap, and in blocks of 16 KB that the records are carved from.
 * A failed allocation is not fatal: the call frees what it took and reports 0.
 *
 * Coordinates are 64-bit; -DBL_MAX is the invalid coordinate. */
#ifndef QVL_VORONOI_H
#define QVL_VORONOI_H

#include <cstddef>

struct fsw_point
{
    double x;
    double y;
};

struct fsw_rect
{
    fsw_point min;
    fsw_point max;
};

struct fsw_edge;
struct fsw_graphedge;
struct fsw_vertex;
struct fsw_context_internal;

struct fsw_site
{
    fsw_point position;
    int index;                  // position of the point in the input array
    fsw_graphedge* edges;       // the cell, counter-clockwise from angle 0
};

/* The line a x + b y = c between two sites; sites[1] is null for a gap edge along the box. */
struct fsw_edge
{
    fsw_edge* next;
    fsw_site* sites[2];
    fsw_point pos[2];
    double a;
    double b;
    double c;
    fsw_vertex* vertices[2];    // the vertex at each end, after fsw_diagram_generate_vertices
};

/* One side of an edge, seen from the cell that owns it: pos[0] -> pos[1] runs counter-clockwise
 * around the site (y up). neighbor is the site across, null for a gap edge. */
struct fsw_graphedge
{
    fsw_graphedge* next;
    fsw_edge* edge;
    fsw_site* neighbor;
    fsw_point pos[2];
    double angle;               // of the segment's midpoint seen from the site, [0, 2 pi)
};

/* An edge end at a vertex; other is the vertex at the edge's other end. */
struct fsw_incident
{
    fsw_incident* next;
    fsw_edge* edge;
    fsw_vertex* other;
};

struct fsw_vertex
{
    fsw_vertex* next;
    fsw_point position;
    fsw_incident* edges;        // empty for a vertex merged into another
};

/* Zero-initialise a new diagram. */
struct fsw_diagram
{
    fsw_context_internal* internal;
    int numsites;
    fsw_point min;
    fsw_point max;
};

typedef void* (*fsw_alloc_func)(void* context, size_t size);
typedef void (*fsw_free_func)(void* context, void* memory);

/* The process heap; the context is not used. */
void* fsw_alloc_fn(void* context, size_t size);
void fsw_free_fn(void* context, void* memory);

/* Builds the diagram of `count` points. Duplicates are kept once (with the smallest input index),
 * points outside `box` are dropped, and points with a coordinate that is not finite are dropped.
 * Without a box the box is the sites' extent, floored and ceiled, grown by 10 on every side; with
 * no point at all it is (0, 0) to (0, 0). A diagram that still holds a context is freed first.
 * Returns 1, or 0 with the diagram zeroed when an allocation fails, `count` is negative or too
 * large, `points` is null with a positive count, or `diagram` or a function is null. */
int fsw_diagram_generate(int count, const fsw_point* points, const fsw_rect* box, fsw_diagram* diagram);
int fsw_diagram_generate_useralloc(int count, const fsw_point* points, const fsw_rect* box, void* context,
                                   fsw_alloc_func allocate, fsw_free_func release, fsw_diagram* diagram);

/* Builds the vertex list: consecutive edges of every cell share one vertex at their corner, and
 * every vertex lists one entry per edge end at it. Vertices that two cells first met as separate
 * objects are merged; the merged-away ones stay in the list with no entries. A second call does
 * nothing. Returns 1, or 0 when the diagram was not generated or an allocation fails (the diagram
 * then keeps its cells and has no vertices). */
int fsw_diagram_generate_vertices(fsw_diagram* diagram);

/* Returns all memory to the free function and clears the diagram's context. */
void fsw_diagram_free(fsw_diagram* diagram);

/* The kept sites (diagram->numsites of them), sorted by y, then x. */
const fsw_site* fsw_diagram_get_sites(const fsw_diagram* diagram);

/* The head of the edge list, newest first; it may have equal ends. */
const fsw_edge* fsw_diagram_get_edges(const fsw_diagram* diagram);

/* The next edge whose two ends differ. */
const fsw_edge* fsw_diagram_get_next_edge(const fsw_edge* edge);

/* The head of the vertex list, newest first; it may be a merged-away vertex. */
const fsw_vertex* fsw_diagram_get_vertices(const fsw_diagram* diagram);

/* The next vertex that has at least one incident entry. */
const fsw_vertex* fsw_diagram_get_next_vertex(const fsw_vertex* vertex);

#endif
