// Segments an 8-bit image by flooding outward from its zero-valued regions, and computes squared
// distances to the marked pixels of a mask. The segmentation sorts pixels by grey level, numbers
// the 8-connected regions of grey 0 as markers, then spreads those labels one level at a time. The
// distance image comes from a one-dimensional transform run over columns and then over rows. The
// exported single-step functions check their arguments and share the same internal helpers, so
// both routes label pixels by identical rules.
#define QO_SOURCE_PATH "QdkHelperLib/QhlWatershed"

#include "QhlWatershed.h"

#include <kApi/kArrayList.h>
#include <kApi/kImage.h>

#include <algorithm>
#include <vector>

namespace
{
// Negative, so that marker numbers can start at 0.
const k16s unlabelled = -1;
const k32s lastMarker = 32767;   /* the largest label a k16s can hold */

// A borrowed view of a grey image and its label image: it owns nothing and holds only while both
// images live. The accessors do no range check, so coordinates go through Inside first.
struct Grid
{
    const k8u* grey;
    kSize greyStride;
    k16s* labels;
    kSize labelStride;    /* in items */
    k32s width;
    k32s height;

    k8u Grey(k32s x, k32s y) const { return grey[(kSize)y * greyStride + (kSize)x]; }
    k16s& Label(k32s x, k32s y) const { return labels[(kSize)y * labelStride + (kSize)x]; }
    bool Inside(k32s x, k32s y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// Fills the grid only after every type and size check has passed; on false the grid is left
// untouched. Equal sizes matter because one pair of coordinates indexes both images.
bool MakeGrid(kImage image, kImage labels, Grid* grid)
{
    if (!kObject_Is(image, kTypeOf(kImage)) || !kObject_Is(labels, kTypeOf(kImage))) return false;
    if (kImage_PixelType(image) != kTypeOf(k8u) || kImage_PixelType(labels) != kTypeOf(k16s)) return false;
    if (kImage_Width(image) != kImage_Width(labels) || kImage_Height(image) != kImage_Height(labels)) return false;
    grid->grey = static_cast<const k8u*>(kImage_Data(image));
    grid->greyStride = kImage_Stride(image);
    grid->labels = static_cast<k16s*>(kImage_Data(labels));
    // The image stride is in bytes, while Label steps through k16s items.
    grid->labelStride = kImage_Stride(labels) / sizeof(k16s);
    grid->width = (k32s)kImage_Width(image);
    grid->height = (k32s)kImage_Height(image);
    return true;
}

/* Neighbour orders: the flooding visits left, right, up, down, up-left, down-right, down-left,
 * up-right; the marker fill left, right, up, down, up-left, down-left, up-right, down-right. */
const k32s floodDx[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
const k32s floodDy[8] = {0, 0, -1, 1, -1, 1, 1, -1};
const k32s fillDx[8] = {-1, 1, 0, 0, -1, -1, 1, 1};
const k32s fillDy[8] = {0, 0, -1, 1, -1, 1, -1, 1};

// Claims a pixel at or below the level, not just equal to it, so a hollow missed earlier is still
// filled. In the row 0 5 3, the 3 has no labelled neighbour at level 3; at level 5 the 5 takes
// label 0 and passes it on to the 3.
template <typename Push>
void Expand(const Grid& g, k32s x, k32s y, k8u level, k16s label, Push push)
{
    k16s& cell = g.Label(x, y);
    if (g.Grey(x, y) <= level && cell == unlabelled)
    {
        cell = label;
        push(PixelNode{x, y, 0.0f});
    }
}

// Tests against the new label instead of unlabelled, so it overwrites other labels. Writing the
// label along with the push keeps a pixel from being pushed twice, which is what ends the fill.
template <typename Push>
void Expand2(const Grid& g, k32s x, k32s y, k8u value, k16s label, Push push)
{
    k16s& cell = g.Label(x, y);
    if (g.Grey(x, y) == value && cell != label)
    {
        push(PixelNode{x, y, 0.0f});
        cell = label;
    }
}

// Looks only at the four side neighbours, and the first labelled one in the order left, up, right,
// down wins. In the row 0 1 0 with markers 0 and 1, the middle pixel therefore takes 0.
k16s LabelNeighbor(const Grid& g, k32s x, k32s y)
{
    if (x > 0 && g.Label(x - 1, y) != unlabelled) return g.Label(x - 1, y);
    if (y > 0 && g.Label(x, y - 1) != unlabelled) return g.Label(x, y - 1);
    if (x < g.width - 1 && g.Label(x + 1, y) != unlabelled) return g.Label(x + 1, y);
    if (y < g.height - 1 && g.Label(x, y + 1) != unlabelled) return g.Label(x, y + 1);
    return unlabelled;
}

/* The fill with its own stack; `stack` is the caller's, reused from one marker to the next. */
void Fill(const Grid& g, k32s x, k32s y, k16s label, std::vector<PixelNode>& stack)
{
    k8u value = g.Grey(x, y);
    stack.clear();
    stack.push_back(PixelNode{x, y, 0.0f});
    g.Label(x, y) = label;
    auto push = [&stack](const PixelNode& n) { stack.push_back(n); };
    while (!stack.empty())
    {
        PixelNode node = stack.back();
        stack.pop_back();
        for (int i = 0; i < 8; ++i)
        {
            k32s nx = node.x + fillDx[i], ny = node.y + fillDy[i];
            if (g.Inside(nx, ny)) Expand2(g, nx, ny, value, label, push);
        }
    }
}

/* d[q] for q < n, with work arrays v (n) and z (n + 1). Squares are taken in 64 bits. */
void Dt1d(const k32f* f, k32s n, k32f* d, k32s* v, k32f* z)
{
    if (n <= 0) return;
    auto sq = [](k64s a) { return (k32f)(a * a); };
    k32s k = 0;
    v[0] = 0;
    z[0] = -FLT_MAX;
    z[1] = FLT_MAX;
    for (k32s q = 1; q < n; ++q)
    {
        k32f s = ((f[q] + sq(q)) - (f[v[k]] + sq(v[k]))) / (k32f)(2 * (k64s)(q - v[k]));
        // The new parabola undercuts the last one over its whole range, so that one is dropped.
        // For f = {0, FLT_MAX, 0}, q = 2 removes position 1 and meets position 0 at s = 4 / 4 = 1,
        // which gives d = {0, 1, 0}.
        while (k > 0 && s <= z[k])
        {
            --k;
            s = ((f[q] + sq(q)) - (f[v[k]] + sq(v[k]))) / (k32f)(2 * (k64s)(q - v[k]));
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = FLT_MAX;
    }
    k = 0;
    for (k32s q = 0; q < n; ++q)
    {
        while (z[k + 1] < (k32f)q) ++k;
        d[q] = sq((k64s)q - v[k]) + f[v[k]];
    }
}

kImage NewImage(kType type, kSize width, kSize height)
{
    kImage image = kNULL;
    if (kImage_Construct(&image, type, width, height, kNULL) != kOK) return kNULL;
    return image;
}

bool IsGreyImage(kImage image)
{
    return kObject_Is(image, kTypeOf(kImage)) && kImage_PixelType(image) == kTypeOf(k8u);
}
}

void PixelNode_Init(PixelNode* node, k32s x, k32s y, k32f value)
{
    if (!node) return;
    node->x = x;
    node->y = y;
    node->value = value;
}

// The result comes from kMemAlloc and belongs to the caller; null means no input, n <= 0 or a
// failed allocation.
k32f* dt1d(const k32f* values, k32s n)
{
    if (!values || n <= 0) return nullptr;
    k32f* result = nullptr;
    if (kMemAlloc((kSize)n * sizeof(k32f), &result) != kOK) return nullptr;
    std::vector<k32s> v((kSize)n);
    std::vector<k32f> z((kSize)n + 1);
    Dt1d(values, n, result, v.data(), z.data());
    return result;
}

// Holds the squared distance in pixels, with no root taken, to the nearest mask pixel equal to 1;
// any other value, 255 included, counts as background. A mask without a 1 gives FLT_MAX
// everywhere. The caller owns the returned image.
kImage QhlImageComputeDistances(kImage mask)
{
    if (!IsGreyImage(mask)) return kNULL;
    kSize width = kImage_Width(mask), height = kImage_Height(mask);
    kImage out = NewImage(kTypeOf(k32f), width, height);
    if (!out) return kNULL;
    kSize maskStride = kImage_Stride(mask);
    kSize outStride = kImage_Stride(out) / sizeof(k32f);
    const k8u* m = static_cast<const k8u*>(kImage_Data(mask));
    k32f* d = static_cast<k32f*>(kImage_Data(out));
    // FLT_MAX stands for "no source" because it is finite: the difference of two such values in
    // Dt1d is 0, where infinities would give NaN.
    for (kSize y = 0; y < height; ++y)
        for (kSize x = 0; x < width; ++x) d[y * outStride + x] = m[y * maskStride + x] == 1 ? 0.0f : FLT_MAX;

    kSize longest = std::max(width, height);
    // z has one item more because Dt1d closes the last range at z[k + 1], and k can reach n - 1.
    std::vector<k32f> line(longest), result(longest), z(longest + 1);
    std::vector<k32s> v(longest);
    for (kSize x = 0; x < width; ++x)
    {
        for (kSize y = 0; y < height; ++y) line[y] = d[y * outStride + x];
        Dt1d(line.data(), (k32s)height, result.data(), v.data(), z.data());
        for (kSize y = 0; y < height; ++y) d[y * outStride + x] = result[y];
    }
    // Squared distance is dx^2 + dy^2, so the column results can serve as the input heights of the
    // row pass.
    for (kSize y = 0; y < height; ++y)
    {
        k32f* row = d + y * outStride;
        // Dt1d rereads earlier inputs while it writes, so it cannot work in place.
        std::copy(row, row + width, line.begin());
        Dt1d(line.data(), (k32s)width, result.data(), v.data(), z.data());
        std::copy(result.begin(), result.begin() + (kSSize)width, row);
    }
    return out;
}

// Returns a new k16s image owned by the caller, or kNULL. Basins meet without a dividing line: a
// pixel holds a marker number or stays -1.
kImage QhlImageWatershedSegmentation(kImage image)
{
    if (!IsGreyImage(image)) return kNULL;
    kSize width = kImage_Width(image), height = kImage_Height(image);
    kImage labels = NewImage(kTypeOf(k16s), width, height);
    if (!labels) return kNULL;
    Grid g;
    MakeGrid(image, labels, &g);
    for (kSize y = 0; y < height; ++y) std::fill(g.labels + y * g.labelStride, g.labels + y * g.labelStride + width, unlabelled);

    /* The pixels of each grey level in raster order, all levels in one block. */
    kSize start[257] = {0};
    for (k32s y = 0; y < g.height; ++y)
        for (k32s x = 0; x < g.width; ++x) ++start[g.Grey(x, y) + 1];
    // Running sums turn the counts into block starts. Greys {0, 2, 0} give start = 0, 2, 2, 3, so
    // level 0 is nodes 0 to 1, level 1 is empty and level 2 is node 2.
    for (int l = 0; l < 256; ++l) start[l + 1] += start[l];
    std::vector<PixelNode> nodes(width * height);
    {
        // A separate write cursor, since the level loop still needs start unchanged.
        kSize next[256];
        std::copy(start, start + 256, next);
        for (k32s y = 0; y < g.height; ++y)
            for (k32s x = 0; x < g.width; ++x) nodes[next[g.Grey(x, y)]++] = PixelNode{x, y, 0.0f};
    }

    std::vector<PixelNode> current, following, stack;
    current.reserve(256);
    following.reserve(256);
    k32s marker = 0;
    for (int level = 0; level < 256; ++level)
    {
        current.clear();
        following.clear();
        // Seeds the level with pixels that touch a labelled one. Labels are written during the
        // pass, so a run of equal pixels to the right of a basin is seeded in one sweep.
        for (kSize i = start[level]; i < start[level + 1]; ++i)
        {
            const PixelNode& node = nodes[i];
            k16s label = LabelNeighbor(g, node.x, node.y);
            if (label == unlabelled) continue;
            g.Label(node.x, node.y) = label;
            current.push_back(node);
        }
        auto push = [&following](const PixelNode& n) { following.push_back(n); };
        // Nodes claimed in one wave wait in following until the wave is done, so basins grow in
        // steps instead of one running ahead of the others.
        while (!current.empty())
        {
            while (!current.empty())
            {
                PixelNode node = current.back();
                current.pop_back();
                k16s label = g.Label(node.x, node.y);
                for (int i = 0; i < 8; ++i)
                {
                    k32s nx = node.x + floodDx[i], ny = node.y + floodDy[i];
                    if (g.Inside(nx, ny)) Expand(g, nx, ny, (k8u)level, label, push);
                }
            }
            /* The current wave is empty here, so swapping keeps the order a copy would give. */
            current.swap(following);
        }
        // Markers arise only here, so an image without grey 0 stays unlabelled, and a minimum
        // above 0 gets no label of its own. Zero regions beyond the last marker are left for the
        // flood of later levels.
        if (level == 0)
        {
            for (kSize i = start[0]; i < start[1] && marker <= lastMarker; ++i)
            {
                const PixelNode& node = nodes[i];
                if (g.Label(node.x, node.y) != unlabelled) continue;
                Fill(g, node.x, node.y, (k16s)marker, stack);
                ++marker;
            }
        }
    }
    return labels;
}

k16s iGetLabelNeighbor(const PixelNode* node, kImage labels)
{
    if (!node || !kObject_Is(labels, kTypeOf(kImage)) || kImage_PixelType(labels) != kTypeOf(k16s)) return unlabelled;
    // LabelNeighbor reads labels only, so the grey pointer can stay null.
    Grid g = {nullptr, 0, static_cast<k16s*>(kImage_Data(labels)), kImage_Stride(labels) / sizeof(k16s),
              (k32s)kImage_Width(labels), (k32s)kImage_Height(labels)};
    if (!g.Inside(node->x, node->y)) return unlabelled;
    return LabelNeighbor(g, node->x, node->y);
}

// Does nothing if the images do not match or the pixel lies outside. The list has to hold
// PixelNode items, as the address of a node is what gets added.
void iExpand(k32s x, k32s y, k8u level, k16s label, kImage image, kImage labels, kArrayList list)
{
    Grid g;
    if (!MakeGrid(image, labels, &g) || !g.Inside(x, y)) return;
    Expand(g, x, y, level, label, [list](const PixelNode& n) { kArrayList_Add(list, &n); });
}

void iExpand2(kImage image, kImage labels, kArrayList list, const PixelNode* node, k8u value, k16s label)
{
    Grid g;
    if (!node || !MakeGrid(image, labels, &g) || !g.Inside(node->x, node->y)) return;
    Expand2(g, node->x, node->y, value, label, [list](const PixelNode& n) { kArrayList_Add(list, &n); });
}

// Relabels the 8-connected region of equal grey around (x, y), whatever labels it held. Pixels
// that already carry the given label are not entered, so they block the way to anything reachable
// only through them.
void FloodFill8(kImage image, k32s x, k32s y, k16s label, kImage labels)
{
    Grid g;
    if (!MakeGrid(image, labels, &g) || !g.Inside(x, y)) return;
    std::vector<PixelNode> stack;
    stack.reserve(256);
    Fill(g, x, y, label, stack);
}
