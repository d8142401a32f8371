// Builds a Voronoi diagram with a sweep in increasing y: sites are sorted and merged with the
// pending circle events of a min-heap, while a linked list of half-edges between two sentinels
// holds the beach line. An edge that has got both ends is clipped to the box and entered in the
// cells on either side, sorted by angle; when the events run out, the open edges are finished the
// same way and the cells are closed along the box. Vertices come from a second pass, on request,
// that walks the finished cells. Records are carved from blocks owned by the context and released
// together, and a failure sets a flag in the context that stops the sweep.
#define QO_SOURCE_PATH "QdkVisionLib/Geometry/Voronoi"

#include <QdkVisionLib/Geometry/Voronoi.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

/* ---- internal records ----------------------------------------------------------------------- */

/* A beach-line arc boundary on one side (direction) of an edge, and its pending circle event. */
struct fsw_halfedge
{
    // Null in the two sentinels at the ends of the beach line, so a half-edge's edge must be
    // tested before use wherever a sentinel can turn up.
    fsw_edge* edge;
    fsw_halfedge* left;
    fsw_halfedge* right;
    fsw_point vertex;
    // The heap key: the centre's y plus the circle's radius, which is the sweep position at which
    // the arc to the right of this half-edge vanishes. It must not change while the half-edge is
    // queued.
    double y;
    int direction;
    // The slot in the event heap, 0 when not queued. This works because slot 0 holds no event, and
    // it lets an event be removed without searching for it.
    int pqpos;
};

/* A 1-based binary min-heap; slot 0 is not used. */
struct fsw_priorityqueue
{
    int maxnumitems;
    // Counts slot 0 as well, so an empty heap has 1 here and the value is also the index of the
    // next free slot.
    int numitems;
    fsw_halfedge** items;
};

// The header at the start of each block; memory points at the first unused byte behind it. Single
// records are not given back, only whole blocks.
struct fsw_memblock
{
    size_t sizefree;
    fsw_memblock* next;
    char* memory;
};

struct fsw_context_internal
{
    // The pointer exactly as the allocator returned it. The context may start up to 7 bytes
    // further on, so this one, not the context's address, has to be released.
    void* mem;
    fsw_edge* edges;
    fsw_halfedge* beachline_start;
    fsw_halfedge* beachline_end;
    // Where the next search of the beach line starts. It must name a half-edge that is still
    // linked, or a sentinel; null only before the first search.
    fsw_halfedge* last_inserted;
    fsw_priorityqueue* eventqueue;
    fsw_site* sites;
    // The first site in sweep order. It has no event of its own and owns the arc next to the start
    // sentinel.
    fsw_site* bottomsite;
    int numsites;
    int currentsite;
    fsw_vertex* vertices;
    fsw_memblock* memblocks;
    // Half-edges free for reuse, chained through their right pointers.
    fsw_halfedge* halfedgepool;
    void* memctx;
    fsw_alloc_func alloc;
    fsw_free_func free;
    fsw_rect rect;
    int failed;         // an allocation failed or the heap was full
    int verticesdone;
};

namespace
{
// Marks a coordinate as not set. An edge end stays at this value in both coordinates until a
// circle event or the clipping supplies it.
const double kInvalid = -DBL_MAX;
const size_t kBlockSize = 16384;
// Compared with the square of the determinant of two edge equations, so edges count as parallel
// below a determinant of about 1e-4.
const double kParallel = 9.99999993922529e-09;      // 1e-8 as a 32-bit float
const double kTwoPi = 6.2831854820251465;           // 2 pi as a 32-bit float

enum { kLeft = 0, kRight = 1 };

// Rounds up to a multiple of 8: 13 gives 20 with the low three bits cleared, which is 16, while 16
// stays 16.
inline size_t Align8(size_t n)
{
    return (n + 7) & ~(size_t)7;
}

inline bool PointEq(const fsw_point& a, const fsw_point& b)
{
    return a.x == b.x && a.y == b.y;
}

/* y, then x. */
inline bool PointLess(const fsw_point& a, const fsw_point& b)
{
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

inline double PointDist(const fsw_point& a, const fsw_point& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

inline bool IsValid(const fsw_point& p)
{
    return p.x != kInvalid || p.y != kInvalid;
}

/* ---- memory --------------------------------------------------------------------------------- */

void* Alloc(fsw_context_internal* ctx, size_t size)
{
    size = Align8(size);
    fsw_memblock* block = ctx->memblocks;
    // Only the newest block is tried, and what is left in an older one stays unused. A request has
    // to fit in one block behind its header. The bytes are not cleared, so the caller sets every
    // field it relies on.
    if (!block || block->sizefree < size)
    {
        void* raw = ctx->alloc(ctx->memctx, kBlockSize);
        if (!raw)
        {
            ctx->failed = 1;
            return nullptr;
        }
        block = (fsw_memblock*)raw;
        block->sizefree = kBlockSize - sizeof(fsw_memblock);
        block->next = ctx->memblocks;
        block->memory = (char*)raw + sizeof(fsw_memblock);
        ctx->memblocks = block;
    }
    void* p = block->memory;
    block->memory += size;
    block->sizefree -= size;
    return p;
}

// Releases the blocks and then the context itself. The function, its argument and each next
// pointer are read beforehand, because they lie in memory that is being released.
void FreeAll(fsw_context_internal* ctx)
{
    fsw_free_func release = ctx->free;
    void* memctx = ctx->memctx;
    fsw_memblock* block = ctx->memblocks;
    while (block)
    {
        fsw_memblock* next = block->next;
        release(memctx, block);
        block = next;
    }
    release(memctx, ctx->mem);
}

/* ---- edges and half-edges ------------------------------------------------------------------- */

/* The bisector of s1 and s2, normalised so that a or b is 1, at the head of the edge list. */
fsw_edge* EdgeCreate(fsw_context_internal* ctx, fsw_site* s1, fsw_site* s2)
{
    fsw_edge* e = (fsw_edge*)Alloc(ctx, sizeof(fsw_edge));
    if (!e) return nullptr;
    e->sites[0] = s1;
    e->sites[1] = s2;
    e->pos[0].x = e->pos[0].y = kInvalid;
    e->pos[1].x = e->pos[1].y = kInvalid;
    e->vertices[0] = e->vertices[1] = nullptr;

    // The line is a * x + b * y = c, through the midpoint and at right angles to the join of the
    // sites. For (0, 0) and (4, 2): dx = 4, dy = 2, c = 4 * 2 + 2 * 1 = 10, and dividing by dx
    // gives a = 1, b = 0.5, c = 2.5.
    const double dx = s2->position.x - s1->position.x;
    const double dy = s2->position.y - s1->position.y;
    const double c = dx * (s1->position.x + dx * 0.5) + dy * (s1->position.y + dy * 0.5);
    // Dividing by the larger difference keeps the other coefficient within -1 to 1. The divisor is
    // not 0 because duplicate sites were dropped before the sweep. With equal differences a and b
    // are both 1, so a test for a == 1 also takes in that case.
    if (dx * dx > dy * dy)
    {
        e->a = 1.0;
        e->b = dy / dx;
        e->c = c / dx;
    }
    else
    {
        e->b = 1.0;
        e->a = dx / dy;
        e->c = c / dy;
    }
    e->next = ctx->edges;
    ctx->edges = e;
    return e;
}

// Takes a recycled half-edge before carving a new one. A recycled one still holds its old links
// and event, hence the reset of all fields. Returns null when memory runs out.
fsw_halfedge* HalfedgeNew(fsw_context_internal* ctx, fsw_edge* e, int direction)
{
    fsw_halfedge* he = ctx->halfedgepool;
    if (he)
        ctx->halfedgepool = he->right;
    else
    {
        he = (fsw_halfedge*)Alloc(ctx, sizeof(fsw_halfedge));
        if (!he) return nullptr;
    }
    he->edge = e;
    he->left = he->right = nullptr;
    he->vertex.x = he->vertex.y = kInvalid;
    he->y = 0;
    he->direction = direction;
    he->pqpos = 0;
    return he;
}

// Returns a half-edge to the pool, overwriting its right link. It must already be out of both the
// beach line and the heap, or those would go on using a record that is handed out again.
void HalfedgeDelete(fsw_context_internal* ctx, fsw_halfedge* he)
{
    he->right = ctx->halfedgepool;
    ctx->halfedgepool = he;
}

void HalfedgeLink(fsw_halfedge* after, fsw_halfedge* he)
{
    he->left = after;
    he->right = after->right;
    after->right->left = he;
    after->right = he;
}

void HalfedgeUnlink(fsw_halfedge* he)
{
    he->left->right = he->right;
    he->right->left = he->left;
    he->left = he->right = nullptr;
}

// An edge keeps its lower site in sites[0] and its upper one in sites[1]. A left half-edge has the
// lower site on its left, a right one the upper. The edge is not tested, so a sentinel must not be
// passed.
inline fsw_site* HalfedgeLeftSite(const fsw_halfedge* he)
{
    return he->edge->sites[he->direction];
}

inline fsw_site* HalfedgeRightSite(const fsw_halfedge* he)
{
    return he->edge ? he->edge->sites[1 - he->direction] : nullptr;
}

/* ---- event heap ----------------------------------------------------------------------------- */

/* a comes after b: larger y, ties by larger vertex x. */
inline bool PqGreater(const fsw_halfedge* a, const fsw_halfedge* b)
{
    return a->y > b->y || (a->y == b->y && a->vertex.x > b->vertex.x);
}

// Holds the node aside and shifts larger parents down until its place is found. Each shifted item
// has its pqpos updated, because a later removal trusts that slot.
void PqMoveUp(fsw_priorityqueue* pq, int pos)
{
    fsw_halfedge* node = pq->items[pos];
    for (int parent = pos >> 1; pos > 1 && PqGreater(pq->items[parent], node); pos = parent, parent >>= 1)
    {
        pq->items[pos] = pq->items[parent];
        pq->items[pos]->pqpos = pos;
    }
    pq->items[pos] = node;
    node->pqpos = pos;
}

void PqMoveDown(fsw_priorityqueue* pq, int pos)
{
    fsw_halfedge* node = pq->items[pos];
    int child;
    while ((child = pos * 2) < pq->numitems)
    {
        // Takes the smaller of the two children, so that whichever moves up is not larger than its
        // sibling. numitems is one past the last slot, hence the strict comparisons.
        if (child + 1 < pq->numitems && PqGreater(pq->items[child], pq->items[child + 1])) ++child;
        if (!PqGreater(node, pq->items[child])) break;
        pq->items[pos] = pq->items[child];
        pq->items[pos]->pqpos = pos;
        pos = child;
    }
    pq->items[pos] = node;
    node->pqpos = pos;
}

/* A full heap fails the generation rather than writing past its slots. */
bool PqPush(fsw_context_internal* ctx, fsw_halfedge* he)
{
    fsw_priorityqueue* pq = ctx->eventqueue;
    if (pq->numitems >= pq->maxnumitems)
    {
        ctx->failed = 1;
        return false;
    }
    const int n = pq->numitems++;
    pq->items[n] = he;
    he->pqpos = n;
    PqMoveUp(pq, n);
    return true;
}

// Takes the smallest event out; the heap must not be empty. With a single event left, top and last
// are the same item and nothing has to be moved into the root.
fsw_halfedge* PqPop(fsw_priorityqueue* pq)
{
    fsw_halfedge* top = pq->items[1];
    fsw_halfedge* last = pq->items[--pq->numitems];
    if (pq->numitems > 1)
    {
        pq->items[1] = last;
        last->pqpos = 1;
        PqMoveDown(pq, 1);
    }
    top->pqpos = 0;
    return top;
}

void PqRemove(fsw_priorityqueue* pq, fsw_halfedge* he)
{
    const int pos = he->pqpos;
    // Not queued, so there is nothing to do: callers need not check whether a half-edge has a
    // pending event.
    if (pos == 0) return;
    const int last = --pq->numitems;
    if (pos != last)
    {
        pq->items[pos] = pq->items[last];
        pq->items[pos]->pqpos = pos;
        // The item moved into the hole may come from another subtree and be smaller than the
        // hole's parent. If it is smaller than the removed one it can only need to rise, otherwise
        // only to sink.
        if (PqGreater(he, pq->items[pos]))
            PqMoveUp(pq, pos);
        else
            PqMoveDown(pq, pos);
    }
    he->pqpos = 0;
}

inline bool PqEmpty(const fsw_priorityqueue* pq)
{
    return pq->numitems == 1;
}

/* ---- sweep geometry ------------------------------------------------------------------------- */

/* Where the edges of two neighbouring half-edges meet, if they do on the side that both point to. */
bool CheckCircleEvent(const fsw_halfedge* he1, const fsw_halfedge* he2, fsw_point* vertex)
{
    const fsw_edge* e1 = he1->edge;
    const fsw_edge* e2 = he2->edge;
    // Sentinels have no edge and so no event, which also keeps them out of the heap. Two edges
    // with the same upper site, such as the two halves made by one site event, give none either.
    if (!e1 || !e2 || e1->sites[1] == e2->sites[1]) return false;

    const double d = e1->a * e2->b - e1->b * e2->a;
    if (d * d < kParallel) return false;

    // Cramer's rule on the two line equations. For x = 2 (a 1, b 0, c 2) and y = 3 (a 0, b 1, c
    // 3), d is 1, x = (2 * 1 - 0 * 3) / 1 = 2 and y = (1 * 3 - 2 * 0) / 1 = 3.
    const double x = (e1->c * e2->b - e1->b * e2->c) / d;
    const double y = (e1->a * e2->c - e1->c * e2->a) / d;

    const fsw_halfedge* he;
    const fsw_edge* e;
    if (PointLess(e1->sites[1]->position, e2->sites[1]->position))
    {
        he = he1;
        e = e1;
    }
    else
    {
        he = he2;
        e = e2;
    }
    // The edge whose upper site comes first in sweep order decides. Its left half-edge only runs
    // left of that site and its right one from the site rightwards, so a crossing on the other
    // side is not reached.
    const bool right = x >= e->sites[1]->position.x;
    if ((right && he->direction == kLeft) || (!right && he->direction == kRight)) return false;

    vertex->x = x;
    vertex->y = y;
    return true;
}

/* Whether p lies right of the half-edge's arc boundary. */
bool HalfedgeRightOf(const fsw_halfedge* he, const fsw_point& p)
{
    const fsw_edge* e = he->edge;
    const fsw_site* top = e->sites[1];

    const bool rightOfSite = p.x > top->position.x;
    // The left boundary of an arc lies left of the upper site and the right boundary right of it,
    // so a point on the far side of the site is settled without computing the parabola.
    if (rightOfSite && he->direction == kLeft) return true;
    if (!rightOfSite && he->direction == kRight) return false;

    bool above;
    if (e->a == 1.0)
    {
        const double dyp = p.y - top->position.y;
        const double dxp = p.x - top->position.x;
        bool fast = false;
        if ((!rightOfSite && e->b < 0) || (rightOfSite && e->b >= 0))
        {
            above = dyp >= e->b * dxp;
            fast = above;
        }
        else
        {
            above = (p.x + p.y * e->b) > e->c;
            if (e->b < 0) above = !above;
            if (!above) fast = true;
        }
        // For steep edges a test against one line settles many points. Only the others need the
        // quadratic comparison, whose sense is reversed when b is negative.
        if (!fast)
        {
            const double dxs = top->position.x - e->sites[0]->position.x;
            above = e->b * (dxp * dxp - dyp * dyp) < dxs * dyp * (1.0 + 2.0 * dxp / dxs + e->b * e->b);
            if (e->b < 0) above = !above;
        }
    }
    else
    {
        // yl is the bisector's height at p.x. The sweep has passed the boundary there when p is
        // farther from that point than the upper site is. Sites (0, 0) and (0, 2) give y = 1; for
        // p = (1, 4), 3 * 3 > 1 * 1 + 1 * 1, so above is true and p is not right of the right
        // half-edge, which stands at about x = 2.83.
        const double yl = e->c - e->a * p.x;
        const double t1 = p.y - yl;
        const double t2 = p.x - top->position.x;
        const double t3 = yl - top->position.y;
        above = t1 * t1 > t2 * t2 + t3 * t3;
    }
    return he->direction == kLeft ? above : !above;
}

/* ---- clipping and cells --------------------------------------------------------------------- */

double GraphedgeAngle(const fsw_site* site, const fsw_point& p0, const fsw_point& p1)
{
    const double mx = (p0.x + p1.x) * 0.5;
    const double my = (p0.y + p1.y) * 0.5;
    const double dy = my - site->position.y;
    double angle = std::atan2(dy, mx - site->position.x);
    // atan2 gives negative angles below the site; adding a turn makes the order run once round
    // from +x. A midpoint straight below the site goes from -pi / 2 to 3 pi / 2.
    if (dy < 0) angle += kTwoPi;
    return angle;
}

/* Sorted by angle. An edge finished twice (it had no end when the sweep ended) brings the same
 * segment again: the older entry that follows it is dropped. Only an entry of the same edge is:
 * two tiny edges at co-circular sites can have equal segments, and each must stay in the cell. */
void SortedInsert(fsw_site* site, fsw_graphedge* g)
{
    // A new entry goes in front of entries with an equal angle, so an older one with that angle
    // follows it directly, where the duplicate check below looks.
    if (!site->edges || site->edges->angle >= g->angle)
    {
        g->next = site->edges;
        site->edges = g;
    }
    else
    {
        fsw_graphedge* prev = site->edges;
        while (prev->next && prev->next->angle < g->angle) prev = prev->next;
        g->next = prev->next;
        prev->next = g;
    }
    const fsw_graphedge* next = g->next;
    if (next && next->edge == g->edge && next->angle == g->angle && PointEq(next->pos[0], g->pos[0]) &&
        PointEq(next->pos[1], g->pos[1]))
        g->next = next->next;
}

/* Clips the edge to the box, using its known ends as hints, and adds it to both cells. */
void FinishLine(fsw_context_internal* ctx, fsw_edge* e)
{
    const double xmin = ctx->rect.min.x;
    const double ymin = ctx->rect.min.y;
    const double xmax = ctx->rect.max.x;
    const double ymax = ctx->rect.max.y;

    const fsw_point* s1;
    const fsw_point* s2;
    // pos[0] is the end reached by the left half-edge. s1 must be the end with the smaller y on a
    // steep line and the smaller x on a flat one. On a steep line with b >= 0, x does not grow
    // with y, so the two ends change places.
    if (e->a == 1.0 && e->b >= 0)
    {
        s1 = IsValid(e->pos[1]) ? &e->pos[1] : nullptr;
        s2 = IsValid(e->pos[0]) ? &e->pos[0] : nullptr;
    }
    else
    {
        s1 = IsValid(e->pos[0]) ? &e->pos[0] : nullptr;
        s2 = IsValid(e->pos[1]) ? &e->pos[1] : nullptr;
    }

    double x1, y1, x2, y2;
    if (e->a == 1.0)
    {
        // Steep lines are cut in y first and solved for x, then any end still outside in x is
        // moved along the line to that side. For x + 0.5 y = 2.5 in the box 0 to 10 with no known
        // end, y = 0 gives (2.5, 0); y = 10 gives x = -2.5, so x becomes 0 and y = 2.5 / 0.5 = 5.
        y1 = ymin;
        if (s1 && s1->y > ymin) y1 = s1->y;
        if (y1 > ymax) y1 = ymax;
        x1 = e->c - e->b * y1;
        y2 = ymax;
        if (s2 && s2->y < ymax) y2 = s2->y;
        if (y2 < ymin) y2 = ymin;
        x2 = e->c - e->b * y2;
        if (x1 > xmax)
        {
            x1 = xmax;
            y1 = (e->c - xmax) / e->b;
        }
        else if (x1 < xmin)
        {
            x1 = xmin;
            y1 = (e->c - xmin) / e->b;
        }
        if (x2 > xmax)
        {
            x2 = xmax;
            y2 = (e->c - xmax) / e->b;
        }
        else if (x2 < xmin)
        {
            x2 = xmin;
            y2 = (e->c - xmin) / e->b;
        }
    }
    else
    {
        x1 = xmin;
        if (s1 && s1->x > xmin) x1 = s1->x;
        if (x1 > xmax) x1 = xmax;
        y1 = e->c - e->a * x1;
        x2 = xmax;
        if (s2 && s2->x < xmax) x2 = s2->x;
        if (x2 < xmin) x2 = xmin;
        y2 = e->c - e->a * x2;
        if (y1 > ymax)
        {
            y1 = ymax;
            x1 = (e->c - ymax) / e->a;
        }
        else if (y1 < ymin)
        {
            y1 = ymin;
            x1 = (e->c - ymin) / e->a;
        }
        if (y2 > ymax)
        {
            y2 = ymax;
            x2 = (e->c - ymax) / e->a;
        }
        else if (y2 < ymin)
        {
            y2 = ymin;
            x2 = (e->c - ymin) / e->a;
        }
    }

    e->pos[0].x = x1;
    e->pos[0].y = y1;
    e->pos[1].x = x2;
    e->pos[1].y = y2;
    // A line beyond one side of the box has both ends moved to the same point. Such an edge stays
    // in the edge list but enters no cell.
    if (PointEq(e->pos[0], e->pos[1])) return;

    fsw_graphedge* g0 = (fsw_graphedge*)Alloc(ctx, sizeof(fsw_graphedge));
    fsw_graphedge* g1 = g0 ? (fsw_graphedge*)Alloc(ctx, sizeof(fsw_graphedge)) : nullptr;
    // Alloc has already set the failure flag, which the sweep tests before its next event.
    if (!g1) return;

    fsw_site* site0 = e->sites[0];
    fsw_site* site1 = e->sites[1];
    // The sign tells whether site 0 sees pos[0] to pos[1] counter-clockwise. From (0, 0), the ends
    // (2.5, 0) and (0, 5) give 2.5 * 5 - 0 * 0 = 12.5, so the order is kept. The other site sees
    // the same segment reversed, so both cells run counter-clockwise.
    const double cross = (x1 - site0->position.x) * (y2 - site0->position.y) - (y1 - site0->position.y) * (x2 - site0->position.x);
    const int first = cross > 0 ? 0 : 1;

    g0->edge = e;
    g0->neighbor = site1;
    g0->pos[0] = e->pos[first];
    g0->pos[1] = e->pos[1 - first];
    g0->angle = GraphedgeAngle(site0, g0->pos[0], g0->pos[1]);
    g0->next = nullptr;

    g1->edge = e;
    g1->neighbor = site0;
    g1->pos[0] = e->pos[1 - first];
    g1->pos[1] = e->pos[first];
    g1->angle = GraphedgeAngle(site1, g1->pos[0], g1->pos[1]);
    g1->next = nullptr;

    SortedInsert(site0, g0);
    SortedInsert(site1, g1);
}

// Records one end, indexed by the direction the half-edge ran in. The edge is finished by the call
// that supplies the second end, so the two ends may come in either order.
void EndPos(fsw_context_internal* ctx, fsw_edge* e, const fsw_point& p, int direction)
{
    e->pos[direction] = p;
    if (IsValid(e->pos[1 - direction])) FinishLine(ctx, e);
}

/* ---- the sweep ------------------------------------------------------------------------------ */

/* The half-edge immediately left of p on the beach line. */
fsw_halfedge* HalfedgeLeftOf(fsw_context_internal* ctx, const fsw_point& p)
{
    fsw_halfedge* he = ctx->last_inserted;
    if (!he)
    {
        // Compares with the half-width, not the centre: only where the walk starts depends on it.
        if (p.x < (ctx->rect.max.x - ctx->rect.min.x) / 2)
            he = ctx->beachline_start;
        else
            he = ctx->beachline_end;
    }

    // The sentinels are compared by address before the geometric test, which would read their null
    // edge. The walk goes right while p is to the right and then steps back one, or goes left
    // until p is to the right; the result may be the start sentinel but not the end one.
    if (he == ctx->beachline_start || (he != ctx->beachline_end && HalfedgeRightOf(he, p)))
    {
        do
        {
            he = he->right;
        } while (he != ctx->beachline_end && HalfedgeRightOf(he, p));
        he = he->left;
    }
    else
    {
        do
        {
            he = he->left;
        } while (he != ctx->beachline_start && !HalfedgeRightOf(he, p));
    }
    return he;
}

// Splits the arc above which the new site lies. The two halves of the new edge are linked as left,
// he1, he2, right, and the arc between he1 and he2 belongs to the new site. Then the two outer
// pairs are tested for a circle event.
void SiteEvent(fsw_context_internal* ctx, fsw_site* site)
{
    fsw_halfedge* left = HalfedgeLeftOf(ctx, site->position);
    fsw_halfedge* right = left->right;
    fsw_site* bottom = HalfedgeRightSite(left);
    // The start sentinel has no site to its right, so the arc beside it is taken as the bottom
    // site's.
    if (!bottom) bottom = ctx->bottomsite;

    fsw_edge* edge = EdgeCreate(ctx, bottom, site);
    if (!edge) return;
    fsw_halfedge* he1 = HalfedgeNew(ctx, edge, kLeft);
    fsw_halfedge* he2 = he1 ? HalfedgeNew(ctx, edge, kRight) : nullptr;
    if (!he2) return;

    HalfedgeLink(left, he1);
    HalfedgeLink(he1, he2);
    ctx->last_inserted = right;

    fsw_point p;
    if (CheckCircleEvent(left, he1, &p))
    {
        // The old event has to leave the heap before its key is overwritten, since the removal
        // compares by that key. he2 is new and not queued, so it needs no such step.
        PqRemove(ctx->eventqueue, left);
        left->vertex = p;
        // A circle about (2, 1.5) through the site (0, 0) has radius 2.5, so its event is due when
        // the sweep reaches y = 4.
        left->y = p.y + PointDist(site->position, p);
        if (!PqPush(ctx, left)) return;
    }
    if (CheckCircleEvent(he2, right, &p))
    {
        he2->vertex = p;
        he2->y = p.y + PointDist(site->position, p);
        PqPush(ctx, he2);
    }
}

// Handles the arc between left and right shrinking to a point: both edges end there, both
// half-edges go, and one new edge starts between the sites that have become neighbours. The outer
// half-edges are then tested for events with the new one.
void CircleEvent(fsw_context_internal* ctx)
{
    fsw_halfedge* left = PqPop(ctx->eventqueue);
    fsw_halfedge* leftleft = left->left;
    fsw_halfedge* right = left->right;
    fsw_halfedge* rightright = right->right;
    fsw_site* bottom = HalfedgeLeftSite(left);
    fsw_site* top = HalfedgeRightSite(right);
    const fsw_point v = left->vertex;

    EndPos(ctx, left->edge, v, left->direction);
    EndPos(ctx, right->edge, v, right->direction);

    // The next search must not start from a half-edge that is about to return to the pool, so the
    // start moves to the neighbour that stays.
    ctx->last_inserted = rightright;
    // The right half-edge may have an event of its own that involves the vanished arc. Left in the
    // heap, it would refer to a recycled record.
    PqRemove(ctx->eventqueue, right);
    HalfedgeUnlink(left);
    HalfedgeUnlink(right);
    HalfedgeDelete(ctx, left);
    HalfedgeDelete(ctx, right);
    if (ctx->failed) return;

    int direction = kLeft;
    // The upper site must be sites[1] for the half-edge tests. Turning the direction along with
    // the swap keeps the same site on the left of the new half-edge.
    if (bottom->position.y > top->position.y)
    {
        std::swap(bottom, top);
        direction = kRight;
    }

    fsw_edge* edge = EdgeCreate(ctx, bottom, top);
    if (!edge) return;
    fsw_halfedge* he = HalfedgeNew(ctx, edge, direction);
    if (!he) return;
    HalfedgeLink(leftleft, he);
    // The new half-edge runs away from v in its direction, so v is the end on the opposite side.
    EndPos(ctx, edge, v, 1 - direction);
    if (ctx->failed) return;

    fsw_point p;
    if (CheckCircleEvent(leftleft, he, &p))
    {
        PqRemove(ctx->eventqueue, leftleft);
        leftleft->vertex = p;
        // The bottom site lies on this circle as well, so its distance to the centre is the
        // radius.
        leftleft->y = p.y + PointDist(bottom->position, p);
        if (!PqPush(ctx, leftleft)) return;
    }
    if (CheckCircleEvent(he, rightright, &p))
    {
        he->vertex = p;
        he->y = p.y + PointDist(bottom->position, p);
        PqPush(ctx, he);
    }
}

/* ---- closing the cells along the box -------------------------------------------------------- */

inline bool OnBorder(const fsw_point& p, const fsw_rect& r)
{
    // Exact comparison is enough because the clipping and the corner steps assign the box's own
    // coordinates to points they put on a side.
    return p.x == r.min.x || p.y == r.min.y || p.x == r.max.x || p.y == r.max.y;
}

/* The next corner counter-clockwise along the border from p. */
fsw_point CornerNext(const fsw_point& p, const fsw_rect& r)
{
    // Each corner belongs to the side that leaves it, so repeated calls go round: in a box from 0
    // to 10, (2.5, 0) gives (10, 0), then (10, 10), (0, 10) and (0, 0). A point off the border
    // comes back unchanged.
    fsw_point q = p;
    if (p.x < r.max.x && p.y == r.min.y)
    {
        q.x = r.max.x;
        q.y = r.min.y;
    }
    else if (p.x > r.min.x && p.y == r.max.y)
    {
        q.x = r.min.x;
        q.y = r.max.y;
    }
    else if (p.y > r.min.y && p.x == r.min.x)
    {
        q.x = r.min.x;
        q.y = r.min.y;
    }
    else if (p.y < r.max.y && p.x == r.max.x)
    {
        q.x = r.max.x;
        q.y = r.max.y;
    }
    return q;
}

/* A graph edge along the box with its own gap edge at the head of the edge list. */
fsw_graphedge* GapNew(fsw_context_internal* ctx, fsw_site* site, const fsw_point& from, const fsw_point& to)
{
    fsw_graphedge* g = (fsw_graphedge*)Alloc(ctx, sizeof(fsw_graphedge));
    fsw_edge* e = g ? (fsw_edge*)Alloc(ctx, sizeof(fsw_edge)) : nullptr;
    if (!e) return nullptr;

    g->next = nullptr;
    // A null neighbour marks an edge on the box, which belongs to this cell alone.
    g->neighbor = nullptr;
    g->pos[0] = from;
    g->pos[1] = to;
    g->angle = GraphedgeAngle(site, from, to);

    e->sites[0] = site;
    e->sites[1] = nullptr;
    e->pos[0] = from;
    e->pos[1] = to;
    e->a = e->b = e->c = 0;
    e->vertices[0] = e->vertices[1] = nullptr;
    e->next = ctx->edges;
    ctx->edges = e;

    g->edge = e;
    return g;
}

// Joins each cell's edges into a closed loop by adding edges along the box. A lone site starts
// with the bottom side and gets the other three from the steps below.
void FillGaps(fsw_context_internal* ctx)
{
    const fsw_rect& r = ctx->rect;
    for (int i = 0; i < ctx->numsites; ++i)
    {
        fsw_site* site = &ctx->sites[i];

        if (!site->edges)
        {
            // Only a lone site has no edge; anything else is a state the sweep cannot build.
            if (ctx->numsites != 1)
            {
                ctx->failed = 1;
                return;
            }
            fsw_point from = r.min;
            fsw_point to = {r.max.x, r.min.y};
            site->edges = GapNew(ctx, site, from, to);
            if (!site->edges) return;
        }

        // The loop below would compare a single edge with itself. If its ends shared an x or y,
        // the gap would run straight back over the edge, so a second edge to the next corner is
        // added first.
        if (!site->edges->next)
        {
            const fsw_point from = site->edges->pos[1];
            fsw_graphedge* g = GapNew(ctx, site, from, CornerNext(from, r));
            if (!g) return;
            site->edges->next = g;
        }

        fsw_graphedge* current = site->edges;
        while (current)
        {
            const fsw_graphedge* next = current->next ? current->next : site->edges;
            const fsw_point& end = current->pos[1];
            const fsw_point& start = next->pos[0];
            // Each added edge goes directly behind the current one and is visited next, so a gap
            // round several corners is filled one side at a time. It ends when the start of the
            // following edge is on the same side.
            if (OnBorder(end, r) && !PointEq(end, start))
            {
                fsw_graphedge* g;
                if (end.x == start.x || end.y == start.y)
                    g = GapNew(ctx, site, end, start);
                else if (OnBorder(start, r))
                    g = GapNew(ctx, site, end, CornerNext(end, r));
                else
                    break;
                if (!g) return;
                g->next = current->next;
                current->next = g;
            }
            current = current->next;
        }
    }
}

/* ---- vertices ------------------------------------------------------------------------------- */

fsw_vertex* VertexNew(fsw_context_internal* ctx, const fsw_point& position)
{
    fsw_vertex* v = (fsw_vertex*)Alloc(ctx, sizeof(fsw_vertex));
    if (!v) return nullptr;
    v->position = position;
    v->edges = nullptr;
    v->next = ctx->vertices;
    ctx->vertices = v;
    return v;
}

// Appends at the tail, so a vertex lists its edges in the order they were finished.
bool AddIncident(fsw_context_internal* ctx, fsw_vertex* v, fsw_edge* e, fsw_vertex* other)
{
    fsw_incident* entry = (fsw_incident*)Alloc(ctx, sizeof(fsw_incident));
    if (!entry) return false;
    entry->next = nullptr;
    entry->edge = e;
    entry->other = other;
    fsw_incident** tail = &v->edges;
    while (*tail) tail = &(*tail)->next;
    *tail = entry;
    return true;
}

/* Moves every entry of `gone` to `keep` and points every reference to `gone` at `keep`. */
void MergeVertex(fsw_vertex* keep, fsw_vertex* gone)
{
    // Only edges listed at the vertex are redirected, so an edge must have been finished before a
    // merge. The entries at the far ends name this vertex too and are changed with it.
    for (fsw_incident* entry = gone->edges; entry; entry = entry->next)
    {
        fsw_edge* e = entry->edge;
        if (e->vertices[0] == gone) e->vertices[0] = keep;
        if (e->vertices[1] == gone) e->vertices[1] = keep;
        fsw_vertex* far = entry->other;
        if (far == gone)
        {
            entry->other = keep;
            continue;
        }
        for (fsw_incident* f = far->edges; f; f = f->next)
            if (f->edge == e && f->other == gone) f->other = keep;
    }
    fsw_incident** tail = &keep->edges;
    while (*tail) tail = &(*tail)->next;
    *tail = gone->edges;
    // The emptied vertex stays in the vertex list; having no edges is what marks it as replaced.
    gone->edges = nullptr;
}

// Walks one cell counter-clockwise and gives each corner a single vertex. Cells have to be walked
// in increasing site index, since an edge shared with a lower index is taken to have both its
// vertices already.
struct CellWalk
{
    fsw_context_internal* ctx;
    int index;      // of the cell's site

    /* An edge not met before from an earlier cell. */
    bool IsNew(const fsw_graphedge* g) const
    {
        return !g->neighbor || (g->neighbor - ctx->sites) >= index;
    }

    /* The one vertex at the corner where `current` ends and `next` starts. */
    fsw_vertex* Corner(const fsw_graphedge* current, const fsw_graphedge* next) const
    {
        // An edge met before runs the other way here: it is left at its first end vertex and
        // entered at its second.
        fsw_vertex* a = IsNew(current) ? nullptr : current->edge->vertices[0];
        fsw_vertex* b = IsNew(next) ? nullptr : next->edge->vertices[1];
        // Cells walked earlier may each have made a vertex here. With four cells round one point,
        // two opposite ones share no edge there, so both make one, and a cell between them joins
        // the two. Both edges are old in this case, so no half-finished edge is affected.
        if (a && b && a != b)
        {
            MergeVertex(a, b);
            return a;
        }
        if (a) return a;
        if (b) return b;
        return VertexNew(ctx, current->pos[1]);
    }

    // Enters the edge at both ends, so both vertices must be set first. False means that memory
    // ran out.
    bool Finish(fsw_edge* e) const
    {
        return AddIncident(ctx, e->vertices[0], e, e->vertices[1]) && AddIncident(ctx, e->vertices[1], e, e->vertices[0]);
    }

    bool Run(fsw_graphedge* first) const
    {
        fsw_graphedge* last = first;
        while (last->next) last = last->next;

        // The closing corner first: the first edge needs it as its start.
        fsw_vertex* closing = Corner(last, first);
        if (!closing) return false;
        if (IsNew(first)) first->edge->vertices[0] = closing;

        for (fsw_graphedge* g = first; g != last; g = g->next)
        {
            fsw_graphedge* h = g->next;
            fsw_vertex* v = Corner(g, h);
            if (!v) return false;
            // A new edge got its start at the previous corner and gets its end here. It is
            // finished before the walk goes on, so later merges find it in the incident lists.
            if (IsNew(g))
            {
                g->edge->vertices[1] = v;
                if (!Finish(g->edge)) return false;
            }
            if (IsNew(h)) h->edge->vertices[0] = v;
        }

        if (IsNew(last))
        {
            // Re-read through the first edge: a merge on the way may have replaced `closing`.
            if (IsNew(first))
                closing = first->edge->vertices[0];
            else if (first->edge->vertices[1])
                closing = first->edge->vertices[1];
            last->edge->vertices[1] = closing;
            if (!Finish(last->edge)) return false;
        }
        return true;
    }
};
}

/* ---- interface ------------------------------------------------------------------------------ */

void* fsw_alloc_fn(void* context, size_t size)
{
    (void)context;
    return std::malloc(size);
}

void fsw_free_fn(void* context, void* memory)
{
    (void)context;
    std::free(memory);
}

int fsw_diagram_generate(int count, const fsw_point* points, const fsw_rect* box, fsw_diagram* diagram)
{
    return fsw_diagram_generate_useralloc(count, points, box, nullptr, fsw_alloc_fn, fsw_free_fn, diagram);
}

// Returns 1 and hands the context to the diagram, or returns 0. An earlier result in the diagram
// is freed first, so a diagram used for the first time must have a null internal pointer.
int fsw_diagram_generate_useralloc(int count, const fsw_point* points, const fsw_rect* box, void* context,
                                   fsw_alloc_func allocate, fsw_free_func release, fsw_diagram* diagram)
{
    if (!diagram) return 0;
    if (diagram->internal) fsw_diagram_free(diagram);
    std::memset(diagram, 0, sizeof(*diagram));

    // The upper limit keeps the heap's 2 * count slots within an int. A count of 0 is accepted and
    // gives an empty diagram.
    if (!allocate || !release || count < 0 || count > INT_MAX / 2 || (count > 0 && !points)) return 0;

    // One zero-filled block: the context, the sites, the heap header and its 2n slots, and 8
    // bytes of slack to start the context on an 8-byte boundary.
    const size_t n = (size_t)count;
    const size_t ctxSize = Align8(sizeof(fsw_context_internal));
    const size_t sitesSize = Align8(n * sizeof(fsw_site));
    const size_t pqSize = Align8(sizeof(fsw_priorityqueue));
    const size_t itemsSize = 2 * n * sizeof(fsw_halfedge*);
    const size_t total = ctxSize + sitesSize + pqSize + itemsSize + 8;
    void* raw = allocate(context, total);
    if (!raw) return 0;
    // The zero fill is what starts the block list, the edge and vertex lists, the half-edge pool
    // and both flags empty.
    std::memset(raw, 0, total);

    char* base = (char*)(((uintptr_t)raw + 7) & ~(uintptr_t)7);
    fsw_context_internal* ctx = (fsw_context_internal*)base;
    ctx->mem = raw;
    ctx->memctx = context;
    ctx->alloc = allocate;
    ctx->free = release;
    ctx->sites = (fsw_site*)(base + ctxSize);
    ctx->eventqueue = (fsw_priorityqueue*)(base + ctxSize + sitesSize);
    ctx->eventqueue->maxnumitems = (int)(2 * n);
    ctx->eventqueue->numitems = 1;
    ctx->eventqueue->items = (fsw_halfedge**)(base + ctxSize + sitesSize + pqSize);

    // A coordinate that is not a number would break the order of the sweep.
    int m = 0;
    for (int i = 0; i < count; ++i)
    {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) continue;
        fsw_site& s = ctx->sites[m++];
        s.position = points[i];
        // Sorting and dropping change a site's place in the array, so the caller's position is
        // kept in the site.
        s.index = i;
        s.edges = nullptr;
    }
    // Equal points sort by index, so the first of duplicates is kept.
    std::sort(ctx->sites, ctx->sites + m, [](const fsw_site& a, const fsw_site& b) {
        return PointLess(a.position, b.position) || (PointEq(a.position, b.position) && a.index < b.index);
    });

    if (box)
        ctx->rect = *box;
    else if (m > 0)
    {
        fsw_point lo = ctx->sites[0].position;
        fsw_point hi = lo;
        for (int i = 1; i < m; ++i)
        {
            const fsw_point& p = ctx->sites[i].position;
            lo.x = std::min(lo.x, p.x);
            lo.y = std::min(lo.y, p.y);
            hi.x = std::max(hi.x, p.x);
            hi.y = std::max(hi.y, p.y);
        }
        // The margin keeps the sites off the border and gives even a single site a box with area:
        // x from 2.5 to 7.2 becomes floor 2 - 10 = -8 to ceil 8 + 10 = 18.
        ctx->rect.min.x = std::floor(lo.x) - 10;
        ctx->rect.min.y = std::floor(lo.y) - 10;
        ctx->rect.max.x = std::ceil(hi.x) + 10;
        ctx->rect.max.y = std::ceil(hi.y) + 10;
    }

    int kept = 0;
    for (int i = 0; i < m; ++i)
    {
        const fsw_site s = ctx->sites[i];
        if (i > 0 && PointEq(s.position, ctx->sites[i - 1].position)) continue;
        if (box && !(box->min.x <= s.position.x && s.position.x <= box->max.x && box->min.y <= s.position.y &&
                     s.position.y <= box->max.y))
            continue;
        // kept <= i, so sites[i - 1] read above still holds its own site.
        if (kept != i) ctx->sites[kept] = s;
        ++kept;
    }
    // The sites must not move from here on: edges and cells hold pointers into this array.
    ctx->numsites = kept;

    if (kept > 0)
    {
        ctx->beachline_start = HalfedgeNew(ctx, nullptr, kLeft);
        ctx->beachline_end = ctx->beachline_start ? HalfedgeNew(ctx, nullptr, kLeft) : nullptr;
        if (ctx->beachline_end)
        {
            ctx->beachline_start->right = ctx->beachline_end;
            ctx->beachline_end->left = ctx->beachline_start;
            ctx->last_inserted = nullptr;
            ctx->bottomsite = &ctx->sites[0];
            // Site 0 is already in place as the bottom site, so the events start with the second
            // one.
            ctx->currentsite = 1;

            fsw_priorityqueue* pq = ctx->eventqueue;
            while (!ctx->failed)
            {
                fsw_site* site = ctx->currentsite < ctx->numsites ? &ctx->sites[ctx->currentsite] : nullptr;
                // The earlier event goes first, ordered by y and then x as in the heap. On a full
                // tie the circle event is taken first.
                if (site && (PqEmpty(pq) || site->position.y < pq->items[1]->y ||
                             (site->position.y == pq->items[1]->y && site->position.x < pq->items[1]->vertex.x)))
                {
                    SiteEvent(ctx, site);
                    ++ctx->currentsite;
                }
                else if (!PqEmpty(pq))
                    CircleEvent(ctx);
                else
                    break;
            }

            // An edge that never met a vertex still has both of its half-edges here. Clipping it
            // again from its clipped ends could move an end by a rounding step and put a second,
            // slightly different copy in both cells, so it is finished once.
            for (fsw_halfedge* he = ctx->beachline_start->right; !ctx->failed && he != ctx->beachline_end; he = he->right)
                if (!IsValid(he->edge->pos[0]) || !IsValid(he->edge->pos[1])) FinishLine(ctx, he->edge);

            if (!ctx->failed) FillGaps(ctx);
        }
    }

    if (ctx->failed)
    {
        // The diagram was cleared above and has not been given the context, so the caller is left
        // with an empty one and nothing to free.
        FreeAll(ctx);
        return 0;
    }

    diagram->internal = ctx;
    diagram->numsites = ctx->numsites;
    diagram->min = ctx->rect.min;
    diagram->max = ctx->rect.max;
    return 1;
}

// Builds the vertices and the edges' links to them. Once this has succeeded, later calls return 1
// without work; 0 means there is no diagram or memory ran out.
int fsw_diagram_generate_vertices(fsw_diagram* diagram)
{
    if (!diagram || !diagram->internal) return 0;
    fsw_context_internal* ctx = diagram->internal;
    if (ctx->verticesdone) return 1;

    bool ok = true;
    for (int i = 0; ok && i < ctx->numsites; ++i)
    {
        fsw_graphedge* first = ctx->sites[i].edges;
        if (!first) continue;
        CellWalk walk{ctx, i};
        ok = walk.Run(first);
    }

    if (!ok)
    {
        // The carved records stay in their blocks until the diagram is freed.
        ctx->vertices = nullptr;
        for (fsw_edge* e = ctx->edges; e; e = e->next) e->vertices[0] = e->vertices[1] = nullptr;
        // With the lists emptied and the flag cleared, the cells and edges can still be read, and
        // a later call starts the vertices afresh.
        ctx->failed = 0;
        return 0;
    }
    ctx->verticesdone = 1;
    return 1;
}

// Also ends the life of every site, edge and vertex obtained from the diagram, since they lie in
// the released memory. A null or empty diagram is ignored.
void fsw_diagram_free(fsw_diagram* diagram)
{
    if (!diagram || !diagram->internal) return;
    FreeAll(diagram->internal);
    // Cleared so that a later generate into the same diagram does not free it again.
    diagram->internal = nullptr;
    diagram->numsites = 0;
}

// The array has numsites entries in sweep order, not in the caller's order; each site's index
// gives its place in the input. Null when there is no diagram.
const fsw_site* fsw_diagram_get_sites(const fsw_diagram* diagram)
{
    return diagram && diagram->internal ? diagram->internal->sites : nullptr;
}

// The head of a list with the newest edge first. It includes the edges along the box, whose second
// site is null.
const fsw_edge* fsw_diagram_get_edges(const fsw_diagram* diagram)
{
    return diagram && diagram->internal ? diagram->internal->edges : nullptr;
}

const fsw_edge* fsw_diagram_get_next_edge(const fsw_edge* edge)
{
    // Edges clipped to a single point belong to no cell and are stepped over.
    const fsw_edge* e = edge ? edge->next : nullptr;
    while (e && PointEq(e->pos[0], e->pos[1])) e = e->next;
    return e;
}

const fsw_vertex* fsw_diagram_get_vertices(const fsw_diagram* diagram)
{
    return diagram && diagram->internal ? diagram->internal->vertices : nullptr;
}

const fsw_vertex* fsw_diagram_get_next_vertex(const fsw_vertex* vertex)
{
    // Vertices without edges were merged into another one and are stepped over.
    const fsw_vertex* v = vertex ? vertex->next : nullptr;
    while (v && !v->edges) v = v->next;
    return v;
}
