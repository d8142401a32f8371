/* The sweep-line Voronoi generator: the documented cases, invariants over random and gridded
 * sets checked by brute force, agreement with OpenCV's subdivision, and allocation failures. */
#include <QdkVisionLib/Geometry/Voronoi.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace
{
// Runs the fsw_diagram functions through their life cycle: generate from points, optionally build
// the vertices, walk sites, edges and vertices through linked lists, then free. CheckInvariants is
// the shared judge; it needs the vertices built and compares the diagram with the raw input
// points. Small cases have answers worked out by hand, larger ones are compared with brute force
// or with OpenCV. CountingAlloc replaces the allocator to make chosen requests fail and to count
// the blocks still held. The Diagram wrapper frees its result even when an ASSERT leaves a test
// early.
fsw_point P(double x, double y) { return {x, y}; }

/* Owns a generated diagram. */
struct Diagram
{
    // Zeroed because generating releases whatever the struct already holds, and the destructor
    // runs even if nothing was generated.
    fsw_diagram d{};
    ~Diagram() { fsw_diagram_free(&d); }
};

// Copies the linked list into a vector so that the last edge can be paired with the first. The
// pointers still belong to the diagram and end with it.
std::vector<const fsw_graphedge*> Cell(const fsw_site& s)
{
    std::vector<const fsw_graphedge*> cell;
    for (const fsw_graphedge* g = s.edges; g; g = g->next) cell.push_back(g);
    return cell;
}

double Dist(const fsw_point& a, const fsw_point& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Points on the border are excluded: there an edge meets the box, so the vertex need not be
// equidistant from three sites.
bool StrictlyInside(const fsw_point& p, const fsw_diagram& d)
{
    return p.x > d.min.x && p.x < d.max.x && p.y > d.min.y && p.y < d.max.y;
}

std::vector<fsw_point> RandomPoints(size_t n, unsigned seed, double size, bool integer)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, size);
    std::vector<fsw_point> pts(n);
    for (auto& p : pts)
    {
        // With integer set, coordinates are whole numbers from 0 to size - 1, so large sets
        // contain duplicates and co-circular points.
        p.x = integer ? std::floor(u(rng)) : u(rng);
        p.y = integer ? std::floor(u(rng)) : u(rng);
    }
    return pts;
}

/* Everything a valid diagram must satisfy, checked against the input by brute force. */
void CheckInvariants(const fsw_diagram& d, const std::vector<fsw_point>& pts)
{
    // Expects finite points that all lie in the box, since the site count is compared with every
    // distinct input. An ASSERT leaves only this function, so a caller that must stop has to ask
    // HasFatalFailure.
    const fsw_site* sites = fsw_diagram_get_sites(&d);
    const double scale = std::max(d.max.x - d.min.x, d.max.y - d.min.y);
    // tol is a length; products of two lengths are compared with tol * scale. For a box 100 wide
    // these are 1e-7 and 1e-5.
    const double tol = 1e-9 * scale;

    std::set<std::pair<double, double>> distinct;
    for (const auto& p : pts) distinct.insert({p.x, p.y});
    ASSERT_EQ((int)distinct.size(), d.numsites);

    for (int i = 0; i < d.numsites; ++i)
    {
        const fsw_site& s = sites[i];
        if (i > 0)
        {
            // The order is strict, so this also rules out two sites at the same position.
            const fsw_point& q = sites[i - 1].position;
            ASSERT_TRUE(q.y < s.position.y || (q.y == s.position.y && q.x < s.position.x)) << "sorted by y, then x";
        }
        ASSERT_TRUE(s.index >= 0 && s.index < (int)pts.size());
        // index refers to the caller's array, not to the sorted sites. Positions are compared
        // exactly because they must be the input values unchanged.
        ASSERT_EQ(pts[s.index].x, s.position.x);
        ASSERT_EQ(pts[s.index].y, s.position.y);

        // A closed, convex, counter-clockwise cell sorted by angle, whose vertices agree with
        // the positions and are shared by consecutive edges.
        const auto cell = Cell(s);
        ASSERT_GE(cell.size(), 2u) << "site " << i;
        std::set<const fsw_edge*> once;
        for (const fsw_graphedge* g : cell) ASSERT_TRUE(once.insert(g->edge).second) << "an edge twice in cell " << i;
        for (size_t k = 0; k < cell.size(); ++k)
        {
            const fsw_graphedge* g = cell[k];
            // The index wraps, so the last edge must lead back to the first and the cell closes.
            const fsw_graphedge* h = cell[(k + 1) % cell.size()];
            ASSERT_LT(Dist(g->pos[1], h->pos[0]), tol) << "cell " << i << " is open at edge " << k;
            // Twice the signed area of the triangle from the site to the edge, positive when
            // counter-clockwise. For a site at (0,0) and an edge from (1,-1) to (1,1) it is 1*1 -
            // (-1)*1 = 2. The slack admits edges of zero length.
            const double cross = (g->pos[0].x - s.position.x) * (g->pos[1].y - s.position.y) -
                                 (g->pos[0].y - s.position.y) * (g->pos[1].x - s.position.x);
            ASSERT_GT(cross, -tol * scale) << "cell " << i << " edge " << k << " not counter-clockwise";
            // Cross product of two consecutive edge directions: positive for a left turn, zero
            // when they are collinear or one has no length.
            const double turn = (g->pos[1].x - g->pos[0].x) * (h->pos[1].y - h->pos[0].y) -
                                (g->pos[1].y - g->pos[0].y) * (h->pos[1].x - h->pos[0].x);
            ASSERT_GE(turn, -tol * scale) << "cell " << i << " not convex at edge " << k;
            ASSERT_GE(g->angle, 0);
            ASSERT_LT(g->angle, 2 * M_PI + 1e-6);

            // A null neighbor marks a piece of the box border, which belongs to one cell only.
            if (g->neighbor)
            {
                // The site across holds the same edge in its cell.
                ASSERT_EQ(g->edge->sites[0] == &s ? g->edge->sites[1] : g->edge->sites[0], g->neighbor);
                bool across = false;
                for (const fsw_graphedge* f = g->neighbor->edges; f; f = f->next) across |= f->edge == g->edge;
                ASSERT_TRUE(across) << "cell " << i << " edge " << k << " is missing from the neighbour's cell";
            }
            else
                ASSERT_EQ(nullptr, g->edge->sites[1]);

            // The vertex at the corner where g ends and h starts.
            const fsw_edge* ge = g->edge;
            const fsw_edge* he = h->edge;
            // Two cells share one edge object but walk it in opposite directions. The cell whose
            // site comes first in the sorted array goes from vertices[0] to vertices[1], the other
            // goes back. Between sites 2 and 5, cell 2 ends at vertices[1] and cell 5 at
            // vertices[0]. Border edges run forward. Comparing addresses gives the site order
            // because the sites lie in one array.
            const bool gForward = !g->neighbor || g->neighbor > &s;
            const bool hForward = !h->neighbor || h->neighbor > &s;
            const fsw_vertex* gEnd = gForward ? ge->vertices[1] : ge->vertices[0];
            const fsw_vertex* hStart = hForward ? he->vertices[0] : he->vertices[1];
            ASSERT_NE(nullptr, gEnd);
            // Compares pointers, not positions: both edges must refer to the same vertex object,
            // or a walk from edge to edge would break at this corner.
            ASSERT_EQ(gEnd, hStart) << "cell " << i << " corner " << k << " has two vertex objects";
            ASSERT_LT(Dist(gEnd->position, g->pos[1]), tol);
        }
    }

    // Every vertex: one entry per edge end; an inner one equidistant from the sites of its
    // edges, with no site closer.
    std::map<const fsw_edge*, int> ends;
    for (const fsw_vertex* v = fsw_diagram_get_vertices(&d); v; v = v->next)
    {
        for (const fsw_incident* en = v->edges; en; en = en->next)
        {
            ASSERT_TRUE(en->edge->vertices[0] == v || en->edge->vertices[1] == v);
            ASSERT_EQ(en->edge->vertices[0] == v ? en->edge->vertices[1] : en->edge->vertices[0], en->other);
            // Edges listed at no vertex do not enter the map, so the final check covers just those
            // that occur: each must be listed exactly twice.
            ends[en->edge]++;
        }
        // A vertex without entries was merged into another one and has no sites to check.
        if (!v->edges || !StrictlyInside(v->position, d)) continue;

        // Neighbouring edges around a vertex share a site, so a set is needed to count the
        // distinct ones.
        std::set<const fsw_site*> own;
        for (const fsw_incident* en = v->edges; en; en = en->next)
            for (const fsw_site* s : en->edge->sites)
                if (s) own.insert(s);
        ASSERT_GE(own.size(), 3u);
        const double r = Dist(v->position, (*own.begin())->position);
        for (const fsw_site* s : own) ASSERT_NEAR(r, Dist(v->position, s->position), tol);
        double nearest = DBL_MAX;
        // Scans the whole input for each vertex. With 10 000 points and up to about 20 000
        // vertices that is some 2e8 distances, the main cost of the large sets.
        for (const auto& p : pts) nearest = std::min(nearest, Dist(v->position, p));
        ASSERT_GE(nearest, r - tol) << "a site lies inside the empty circle at (" << v->position.x << ", " << v->position.y << ")";
    }
    for (const auto& kv : ends) ASSERT_EQ(2, kv.second) << "an edge with " << kv.second << " ends at vertices";
}

std::vector<fsw_point> VerticesWithEntries(const fsw_diagram& d)
{
    std::vector<fsw_point> out;
    // Merged vertices stay in the list with a null edges pointer; they are left out here.
    for (const fsw_vertex* v = fsw_diagram_get_vertices(&d); v; v = v->next)
        if (v->edges) out.push_back(v->position);
    return out;
}

/* An allocator that counts its blocks and fails from the given call on. */
struct CountingAlloc
{
    int calls = 0;
    // A negative value means no request fails. With 3, requests 0, 1 and 2 succeed and the rest
    // are refused.
    int failAt = -1;
    int live = 0;

    static void* Alloc(void* ctx, size_t size)
    {
        CountingAlloc* a = (CountingAlloc*)ctx;
        // The count goes up here when failures are enabled and on the next line otherwise, so a
        // request is counted once in either mode.
        if (a->failAt >= 0 && a->calls++ >= a->failAt) return nullptr;
        if (a->failAt < 0) a->calls++;
        a->live++;
        return std::malloc(size);
    }
    static void Free(void* ctx, void* mem)
    {
        CountingAlloc* a = (CountingAlloc*)ctx;
        // A null block was not counted when requested, so it must not lower live; a final value of
        // 0 then means that all blocks came back.
        if (mem) a->live--;
        std::free(mem);
    }
};
}

TEST(Voronoi, BoxFromTheSitesExtent)
{
    const std::vector<fsw_point> pts = {P(0.5, 1), P(3.2, 2), P(1.7, 1.5), P(2.0, 1.2)};
    Diagram g;
    ASSERT_EQ(1, fsw_diagram_generate((int)pts.size(), pts.data(), nullptr, &g.d));
    // Without a given box, the extent of the sites is rounded outwards to whole numbers and
    // widened by 10: x from 0.5 to 3.2 becomes 0 to 4, then -10 to 14.
    EXPECT_EQ(-10, g.d.min.x);
    EXPECT_EQ(-9, g.d.min.y);
    EXPECT_EQ(14, g.d.max.x);
    EXPECT_EQ(12, g.d.max.y);
    EXPECT_EQ(4, g.d.numsites);
    ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));
    CheckInvariants(g.d, pts);
}

TEST(Voronoi, SinglePointIsTheWholeBox)
{
    const fsw_point p = P(3, 4);
    Diagram g;
    ASSERT_EQ(1, fsw_diagram_generate(1, &p, nullptr, &g.d));
    ASSERT_EQ(1, g.d.numsites);
    const fsw_site& s = fsw_diagram_get_sites(&g.d)[0];
    const auto cell = Cell(s);
    ASSERT_EQ(4u, cell.size());
    // Counter-clockwise along the box from its lower left corner.
    const fsw_point corners[4] = {P(-7, -6), P(13, -6), P(13, 14), P(-7, 14)};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(nullptr, cell[k]->neighbor);
        EXPECT_EQ(nullptr, cell[k]->edge->sites[1]);
        EXPECT_EQ(&s, cell[k]->edge->sites[0]);
        // Exact comparison works because the corners are whole numbers: 3 - 10 = -7 and 4 + 10 =
        // 14.
        EXPECT_EQ(corners[k].x, cell[k]->pos[0].x);
        EXPECT_EQ(corners[k].y, cell[k]->pos[0].y);
        EXPECT_EQ(corners[(k + 1) % 4].x, cell[k]->pos[1].x);
        EXPECT_EQ(corners[(k + 1) % 4].y, cell[k]->pos[1].y);
    }

    ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));
    const auto vs = VerticesWithEntries(g.d);
    ASSERT_EQ(4u, vs.size());
    // Collected into sets because the order of the vertex list is not part of what is tested.
    std::set<std::pair<double, double>> got, want;
    for (const auto& v : vs) got.insert({v.x, v.y});
    for (const auto& c : corners) want.insert({c.x, c.y});
    EXPECT_EQ(want, got);
    for (const fsw_vertex* v = fsw_diagram_get_vertices(&g.d); v; v = v->next)
    {
        int n = 0;
        for (const fsw_incident* en = v->edges; en; en = en->next) ++n;
        // Each box corner joins two border edges.
        EXPECT_EQ(2, n);
    }
}

TEST(Voronoi, EquilateralTriangleHasOneInnerVertexAtItsCentre)
{
    const double h = std::sqrt(3.0);
    const std::vector<fsw_point> pts = {P(0, 0), P(2, 0), P(1, h)};
    Diagram g;
    ASSERT_EQ(1, fsw_diagram_generate(3, pts.data(), nullptr, &g.d));
    ASSERT_EQ(3, g.d.numsites);
    ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));
    CheckInvariants(g.d, pts);

    int inner = 0;
    for (const fsw_vertex* v = fsw_diagram_get_vertices(&g.d); v; v = v->next)
    {
        if (!v->edges || !StrictlyInside(v->position, g.d)) continue;
        ++inner;
        // The centre is at a third of the height h, 2h/3 or about 1.155 from each site; the three
        // bisectors meet there.
        EXPECT_NEAR(1.0, v->position.x, 1e-12);
        EXPECT_NEAR(h / 3, v->position.y, 1e-12);
        int n = 0;
        for (const fsw_incident* en = v->edges; en; en = en->next) ++n;
        EXPECT_EQ(3, n);
    }
    EXPECT_EQ(1, inner);
    // Every cell reaches the box.
    for (int i = 0; i < 3; ++i)
    {
        bool gap = false;
        // An edge without a neighbour lies on the box. All three sites are corners of the hull, so
        // their cells are cut off by the box.
        for (const fsw_graphedge* e = fsw_diagram_get_sites(&g.d)[i].edges; e; e = e->next) gap |= !e->neighbor;
        EXPECT_TRUE(gap) << "cell " << i;
    }
}

TEST(Voronoi, DuplicatesAreDiagrammedOnceWithTheFirstIndex)
{
    const std::vector<fsw_point> pts = {P(1, 1), P(5, 2), P(1, 1), P(3, 6), P(5, 2), P(1, 1)};
    Diagram g;
    ASSERT_EQ(1, fsw_diagram_generate((int)pts.size(), pts.data(), nullptr, &g.d));
    ASSERT_EQ(3, g.d.numsites);
    const fsw_site* s = fsw_diagram_get_sites(&g.d);
    // Sites come sorted by y, here 1, 2 and 6, and each keeps the lowest index among its copies:
    // (1,1) stands at 0, 2 and 5 and reports 0.
    EXPECT_EQ(0, s[0].index);
    EXPECT_EQ(1, s[1].index);
    EXPECT_EQ(3, s[2].index);
    ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));
    CheckInvariants(g.d, pts);
}

TEST(Voronoi, GivenBoxDropsOutsidePoints)
{
    const std::vector<fsw_point> pts = {P(1, 1), P(-1, 2), P(4, 4), P(2, 5), P(11, 3), P(3, 3), P(0, 0), P(10, 10)};
    const fsw_rect box = {P(0, 0), P(10, 10)};
    Diagram g;
    ASSERT_EQ(1, fsw_diagram_generate((int)pts.size(), pts.data(), &box, &g.d));
    EXPECT_EQ(0, g.d.min.x);
    EXPECT_EQ(10, g.d.max.y);
    std::set<int> kept;
    for (int i = 0; i < g.d.numsites; ++i) kept.insert(fsw_diagram_get_sites(&g.d)[i].index);
    // Indices 1 and 4 lie outside and are dropped, while (0,0) and (10,10) on the corners stay.
    // The remaining indices still count positions in the full input.
    EXPECT_EQ((std::set<int>{0, 2, 3, 5, 6, 7}), kept);

    // Every cell stays inside the box, and the cells tile it.
    double area = 0;
    for (int i = 0; i < g.d.numsites; ++i)
        for (const fsw_graphedge* e = fsw_diagram_get_sites(&g.d)[i].edges; e; e = e->next)
        {
            for (const auto& q : e->pos)
            {
                EXPECT_GE(q.x, -1e-12);
                EXPECT_LE(q.x, 10 + 1e-12);
                EXPECT_GE(q.y, -1e-12);
                EXPECT_LE(q.y, 10 + 1e-12);
            }
            // Shoelace term of one edge. Summed around a closed counter-clockwise cell it gives
            // the cell's area, so border edges have to be in the list too; over all cells the sum
            // must be 10 * 10.
            area += 0.5 * (e->pos[0].x * e->pos[1].y - e->pos[1].x * e->pos[0].y);
        }
    EXPECT_NEAR(100.0, area, 1e-9);
    ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));
}

TEST(Voronoi, NoPointsGiveAnEmptyDiagram)
{
    Diagram g;
    // A null array is accepted when the count is 0, and an empty diagram counts as success.
    ASSERT_EQ(1, fsw_diagram_generate(0, nullptr, nullptr, &g.d));
    EXPECT_EQ(0, g.d.numsites);
    EXPECT_EQ(nullptr, fsw_diagram_get_edges(&g.d));
    ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));
    EXPECT_EQ(nullptr, fsw_diagram_get_vertices(&g.d));

    // All points outside the given box: the same.
    const fsw_point p = P(20, 20);
    const fsw_rect box = {P(0, 0), P(10, 10)};
    // Generates into the same struct again, which still holds the earlier empty result.
    ASSERT_EQ(1, fsw_diagram_generate(1, &p, &box, &g.d));
    EXPECT_EQ(0, g.d.numsites);
    EXPECT_EQ(nullptr, fsw_diagram_get_edges(&g.d));
}

TEST(Voronoi, RefusedArguments)
{
    const fsw_point p = P(1, 1);
    Diagram g;
    // Refused in turn: a negative count, a null array with a positive count, a missing allocation
    // function, and no place for the result.
    EXPECT_EQ(0, fsw_diagram_generate(-1, &p, nullptr, &g.d));
    EXPECT_EQ(0, fsw_diagram_generate(3, nullptr, nullptr, &g.d));
    EXPECT_EQ(0, fsw_diagram_generate_useralloc(1, &p, nullptr, nullptr, nullptr, fsw_free_fn, &g.d));
    EXPECT_EQ(0, fsw_diagram_generate(1, &p, nullptr, nullptr));
    // The refused calls must leave the struct as empty as it began.
    EXPECT_EQ(nullptr, g.d.internal);
    EXPECT_EQ(0, fsw_diagram_generate_vertices(&g.d)) << "nothing generated";

    // Coordinates that are not finite are not diagrammed.
    const std::vector<fsw_point> pts = {P(0, 0), P(NAN, 1), P(4, 0), P(2, INFINITY), P(2, 3)};
    ASSERT_EQ(1, fsw_diagram_generate((int)pts.size(), pts.data(), nullptr, &g.d));
    // The points with NaN and with infinity are dropped, leaving (0,0), (4,0) and (2,3).
    EXPECT_EQ(3, g.d.numsites);
}

TEST(Voronoi, IteratorsSkipEmptyEdgesAndMergedVertices)
{
    // A square grid: four co-circular sites around every inner vertex.
    std::vector<fsw_point> pts;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) pts.push_back(P(x, y));
    Diagram g;
    ASSERT_EQ(1, fsw_diagram_generate((int)pts.size(), pts.data(), nullptr, &g.d));
    ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));
    CheckInvariants(g.d, pts);

    int all = 0, nonEmpty = 0, iterated = 0;
    for (const fsw_edge* e = fsw_diagram_get_edges(&g.d); e; e = e->next)
    {
        ++all;
        // The ends are compared exactly, so only edges whose two positions are identical count as
        // empty.
        nonEmpty += !(e->pos[0].x == e->pos[1].x && e->pos[0].y == e->pos[1].y);
    }
    const fsw_edge* head = fsw_diagram_get_edges(&g.d);
    const bool headEmpty = head->pos[0].x == head->pos[1].x && head->pos[0].y == head->pos[1].y;
    // The iterator gives the next edge after its argument, so the head is not visited and has to
    // be tested separately. If the head has length, the loop sees one edge fewer than nonEmpty.
    for (const fsw_edge* e = fsw_diagram_get_next_edge(head); e; e = fsw_diagram_get_next_edge(e))
    {
        EXPECT_FALSE(e->pos[0].x == e->pos[1].x && e->pos[0].y == e->pos[1].y);
        ++iterated;
    }
    EXPECT_EQ(nonEmpty - (headEmpty ? 0 : 1), iterated);
    EXPECT_LT(nonEmpty, all) << "the degenerate grid has zero-length edges";

    int vertices = 0, merged = 0, withEntries = 0;
    for (const fsw_vertex* v = fsw_diagram_get_vertices(&g.d); v; v = v->next)
    {
        ++vertices;
        merged += !v->edges;
    }
    const fsw_vertex* vhead = fsw_diagram_get_vertices(&g.d);
    // The same holds for vertices: the list head is skipped by the iterator and accounted for in
    // the sum below.
    for (const fsw_vertex* v = fsw_diagram_get_next_vertex(vhead); v; v = fsw_diagram_get_next_vertex(v))
    {
        EXPECT_NE(nullptr, v->edges);
        ++withEntries;
    }
    EXPECT_EQ(vertices - merged - (vhead->edges ? 1 : 0), withEntries);

    // 25 inner grid vertices with four edges each.
    int inner4 = 0;
    for (const fsw_vertex* v = fsw_diagram_get_vertices(&g.d); v; v = v->next)
    {
        if (!v->edges || !StrictlyInside(v->position, g.d)) continue;
        int n = 0;
        for (const fsw_incident* en = v->edges; en; en = en->next) ++n;
        // Four sites meet at one point, which the sweep can reach as two vertices joined by an
        // empty edge. After merging, one vertex must carry the four real edges.
        EXPECT_EQ(4, n);
        // Inner vertices lie halfway between grid lines, from 0.5 to 4.5, and halves are exact in
        // binary.
        EXPECT_EQ(std::floor(v->position.x) + 0.5, v->position.x);
        ++inner4;
    }
    EXPECT_EQ(25, inner4);
}

/* Random sets from 10 to 10 000 points, real and integer, against the brute-force invariants. */
TEST(Voronoi, RandomSetsSatisfyTheInvariants)
{
    const size_t sizes[] = {10, 11, 50, 100, 1000, 10000};
    unsigned seed = 1;
    for (size_t n : sizes)
        for (int integer = 0; integer < 2; ++integer)
            for (int rep = 0; rep < (n <= 100 ? 20 : n < 10000 ? 2 : 1); ++rep)
            {
                const auto pts = RandomPoints(n, seed++, integer ? 200.0 : 1.0e3, integer);
                Diagram g;
                ASSERT_EQ(1, fsw_diagram_generate((int)n, pts.data(), nullptr, &g.d));
                ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));
                // seed has already moved on, so seed - 1 is the value that reproduces the failing
                // set.
                SCOPED_TRACE(testing::Message() << "n " << n << " integer " << integer << " seed " << seed - 1);
                CheckInvariants(g.d, pts);
                // Needed because a failed ASSERT inside CheckInvariants does not end this loop.
                if (HasFatalFailure()) return;
            }
}

/* Grids, lines and rings: co-circular and collinear sites everywhere. */
TEST(Voronoi, DegenerateSetsSatisfyTheInvariants)
{
    std::vector<std::vector<fsw_point>> sets;
    std::vector<fsw_point> s;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) s.push_back(P(x * 0.5, y * 0.25));
    sets.push_back(s);
    s.clear();
    // All sites share one y, so the sort falls back on x; the next set stacks them on one x
    // instead.
    for (int i = 0; i < 12; ++i) s.push_back(P(i, 0));
    sets.push_back(s);
    s.clear();
    for (int i = 0; i < 12; ++i) s.push_back(P(0, i));
    sets.push_back(s);
    s.clear();
    for (int i = 0; i < 12; ++i) s.push_back(P(i, i));
    sets.push_back(s);
    s.clear();
    // Steps of pi/32 make a full turn with 64 points. The centre added after them is equidistant
    // from all of these, up to rounding.
    for (int i = 0; i < 64; ++i) s.push_back(P(5 * std::cos(i * M_PI / 32), 5 * std::sin(i * M_PI / 32)));
    s.push_back(P(0, 0));
    sets.push_back(s);
    s.clear();
    for (int y = -5; y <= 5; ++y)
        for (int x = -5; x <= 5; ++x)
            if (std::abs(x) + std::abs(y) <= 5) s.push_back(P(x, y));
    sets.push_back(s);
    // Collinear sites whose bisectors meet no vertex, each clipped once.
    sets.push_back({P(-19.750170832782455, -39.407827496406895), P(-21.887129547592632, -37.271782054717697),
                    P(-24.02408826240281, -35.135736613028506), P(-26.161046977212983, -32.999691171339308)});
    // With two sites there is a single bisector and no inner vertex; the four pairs give it
    // different slopes.
    sets.push_back({P(0, 0), P(1, 0)});
    sets.push_back({P(0, 0), P(0.3, 1.7)});
    sets.push_back({P(0, 0), P(1, 1)});
    sets.push_back({P(0, 0), P(1, -1)});

    for (size_t k = 0; k < sets.size(); ++k)
    {
        SCOPED_TRACE(testing::Message() << "set " << k);
        Diagram g;
        ASSERT_EQ(1, fsw_diagram_generate((int)sets[k].size(), sets[k].data(), nullptr, &g.d));
        ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));
        // A failure returns from CheckInvariants alone, so the remaining sets are still tried,
        // with the trace naming the set.
        CheckInvariants(g.d, sets[k]);
    }
}

/* Around four co-circular integer sites the sweep leaves two edges of a few 1e-15 whose clipped
 * segments are equal: both stay, each in both of its cells, and get their vertices. */
TEST(Voronoi, TinyEdgesAtCoCircularSitesStayInBothCells)
{
    // (31,25) occurs twice, so the 15 points give 14 sites.
    const std::vector<fsw_point> pts = {P(32, 27), P(29, 24), P(28, 25), P(30, 29), P(27, 28), P(30, 23), P(30, 28), P(31, 25),
                                        P(29, 26), P(31, 25), P(33, 25), P(31, 28), P(34, 26), P(32, 26), P(28, 29)};
    Diagram g;
    ASSERT_EQ(1, fsw_diagram_generate((int)pts.size(), pts.data(), nullptr, &g.d));
    int twins = 0;
    for (int i = 0; i < g.d.numsites; ++i)
        for (const fsw_graphedge* a = fsw_diagram_get_sites(&g.d)[i].edges; a; a = a->next)
            for (const fsw_graphedge* b = a->next; b; b = b->next)
                twins += a->edge != b->edge && a->angle == b->angle && a->pos[0].x == b->pos[0].x && a->pos[0].y == b->pos[0].y &&
                         a->pos[1].x == b->pos[1].x && a->pos[1].y == b->pos[1].y;
    // Without a twin the checks below would pass without reaching the case this test is for.
    EXPECT_GE(twins, 1) << "the fixture no longer has equal segments of two edges";
    ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));
    CheckInvariants(g.d, pts);
}

/* The inner vertices equal the Voronoi vertices of OpenCV's Delaunay subdivision. Sites are
 * integers, exact in its 32-bit floats; only vertices well inside the hull are compared, where
 * the subdivision's outer virtual sites do not reach. */
TEST(Voronoi, AgreesWithOpenCvSubdivision)
{
    for (size_t n : {10u, 100u, 1000u, 5000u})
    {
        const auto pts = RandomPoints(n, 77 + (unsigned)n, 4000.0, true);
        Diagram g;
        ASSERT_EQ(1, fsw_diagram_generate((int)n, pts.data(), nullptr, &g.d));
        ASSERT_EQ(1, fsw_diagram_generate_vertices(&g.d));

        // Subdiv2D rejects points outside its rectangle; the points run from 0 to 3999 and fit
        // with a border to spare.
        cv::Subdiv2D subdiv(cv::Rect(-1, -1, 4002, 4002));
        std::vector<cv::Point2f> cvPts;
        for (const auto& p : pts) cvPts.emplace_back((float)p.x, (float)p.y);
        subdiv.insert(cvPts);
        std::vector<std::vector<cv::Point2f>> facets;
        std::vector<cv::Point2f> centres;
        // An empty index list asks for the facets of all sites.
        subdiv.getVoronoiFacetList(std::vector<int>(), facets, centres);

        std::vector<cv::Point2f> hull;
        cv::convexHull(cvPts, hull);
        // Floats just below 4000 are about 2.4e-4 apart, so tol allows roughly eight steps of
        // rounding in OpenCV's vertices.
        const double margin = 1.0, tol = 2e-3;
        // With the last argument true, pointPolygonTest returns a signed distance that is positive
        // inside the hull.
        auto deepInside = [&](double x, double y) { return cv::pointPolygonTest(hull, cv::Point2f((float)x, (float)y), true) > margin; };

        std::vector<cv::Point2d> theirs;
        for (const auto& f : facets)
            for (const auto& q : f) theirs.emplace_back(q.x, q.y);
        std::vector<cv::Point2d> ours;
        for (const auto& v : VerticesWithEntries(g.d)) ours.emplace_back(v.x, v.y);

        auto near = [&](const cv::Point2d& p, const std::vector<cv::Point2d>& set) {
            for (const auto& q : set)
                if (std::abs(p.x - q.x) < tol && std::abs(p.y - q.y) < tol) return true;
            return false;
        };
        int compared = 0;
        // The comparison runs both ways: this loop finds vertices that OpenCV lacks, the next one
        // finds vertices missing here.
        for (const auto& p : ours)
            if (deepInside(p.x, p.y))
            {
                ++compared;
                ASSERT_TRUE(near(p, theirs)) << "n " << n << ": our vertex (" << p.x << ", " << p.y << ") is not OpenCV's";
            }
        for (const auto& p : theirs)
        {
            if (deepInside(p.x, p.y))
            {
                ASSERT_TRUE(near(p, ours)) << "n " << n << ": OpenCV's vertex (" << p.x << ", " << p.y << ") is missing";
            }
        }
        // Guards against a pass with next to nothing compared; for n = 1000 more than 500 vertices
        // must have been checked.
        EXPECT_GT(compared, (int)n / 2);
    }
}

/* Every allocation may fail: the call then reports 0, leaves the diagram empty and returns
 * every block it took. */
TEST(Voronoi, FailedAllocationsAreReportedAndFreed)
{
    const auto pts = RandomPoints(600, 5, 100.0, false);

    // Declared before full, so it is destroyed after it: freeing the diagram still calls back into
    // this allocator.
    CountingAlloc probe;
    Diagram full;
    ASSERT_EQ(1, fsw_diagram_generate_useralloc((int)pts.size(), pts.data(), nullptr, &probe, CountingAlloc::Alloc, CountingAlloc::Free, &full.d));
    // Requests are numbered from 0, so those below generateCalls belong to generating and those
    // from there to allCalls to the vertices. The loops below rely on the same points causing the
    // same requests.
    const int generateCalls = probe.calls;
    ASSERT_EQ(1, fsw_diagram_generate_vertices(&full.d));
    const int allCalls = probe.calls;
    EXPECT_GT(generateCalls, 3) << "the records come from several blocks";
    EXPECT_GT(allCalls, generateCalls);
    // Freed by hand so that live can be checked; the destructor's later call then finds nothing
    // held.
    fsw_diagram_free(&full.d);
    EXPECT_EQ(0, probe.live);
    EXPECT_EQ(nullptr, full.d.internal);

    for (int failAt = 0; failAt < generateCalls; ++failAt)
    {
        CountingAlloc a;
        a.failAt = failAt;
        fsw_diagram d{};
        EXPECT_EQ(0, fsw_diagram_generate_useralloc((int)pts.size(), pts.data(), nullptr, &a, CountingAlloc::Alloc, CountingAlloc::Free, &d))
            << "fail at " << failAt;
        EXPECT_EQ(nullptr, d.internal);
        EXPECT_EQ(0, d.numsites);
        // There is no call to free before this check: the failed call itself must have returned
        // its blocks.
        EXPECT_EQ(0, a.live) << "fail at " << failAt;
    }

    // From here generation gets all its blocks and the failure falls into building the vertices.
    for (int failAt = generateCalls; failAt < allCalls; ++failAt)
    {
        CountingAlloc a;
        a.failAt = failAt;
        fsw_diagram d{};
        ASSERT_EQ(1, fsw_diagram_generate_useralloc((int)pts.size(), pts.data(), nullptr, &a, CountingAlloc::Alloc, CountingAlloc::Free, &d));
        EXPECT_EQ(0, fsw_diagram_generate_vertices(&d)) << "fail at " << failAt;
        EXPECT_EQ(nullptr, fsw_diagram_get_vertices(&d));
        for (const fsw_edge* e = fsw_diagram_get_edges(&d); e; e = e->next)
            ASSERT_TRUE(!e->vertices[0] && !e->vertices[1]);
        // Only the vertices are lost; the diagram remains usable and still has to be freed by the
        // caller.
        EXPECT_EQ(pts.size(), (size_t)d.numsites) << "the cells stay";
        fsw_diagram_free(&d);
        EXPECT_EQ(0, a.live);
    }
}

TEST(Voronoi, RegeneratingFreesTheHeldDiagram)
{
    const auto pts = RandomPoints(300, 9, 50.0, false);
    CountingAlloc a;
    fsw_diagram d{};
    ASSERT_EQ(1, fsw_diagram_generate_useralloc(300, pts.data(), nullptr, &a, CountingAlloc::Alloc, CountingAlloc::Free, &d));
    const int once = a.live;
    ASSERT_EQ(1, fsw_diagram_generate_useralloc(100, pts.data(), nullptr, &a, CountingAlloc::Alloc, CountingAlloc::Free, &d));
    // The second diagram is built from the first 100 points. Had the first one not been released,
    // live could only have grown.
    EXPECT_LT(a.live, once);
    EXPECT_EQ(100, d.numsites);
    ASSERT_EQ(1, fsw_diagram_generate_vertices(&d));
    const int withVertices = a.live;
    EXPECT_EQ(1, fsw_diagram_generate_vertices(&d)) << "a second call does nothing";
    // An unchanged count shows that the repeated call neither builds a second set of vertices nor
    // replaces the first.
    EXPECT_EQ(withVertices, a.live);
    fsw_diagram_free(&d);
    // The second free must find internal null and do nothing; returning a block twice would push
    // live below 0.
    fsw_diagram_free(&d);
    EXPECT_EQ(0, a.live);
    EXPECT_EQ(nullptr, d.internal);
}
