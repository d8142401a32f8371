/* Squared Euclidean distances to a mask, and marker-based watershed segmentation of 8-bit images.
 * Both return a new image of the input's size (default allocator, the caller's), or null when the
 * input is not a k8u image or an image cannot be made. */
#ifndef QHL_WATERSHED_H
#define QHL_WATERSHED_H

#include <kApi/kApiDef.h>

/* Work item of the flooding. */
typedef struct PixelNode
{
    k32s x;
    k32s y;
    k32f value;
} PixelNode;

void PixelNode_Init(PixelNode* node, k32s x, k32s y, k32f value);

/* k32f squared distances in pixels from every pixel to the nearest pixel equal to 1 (FLT_MAX
 * everywhere when there is none); columns first, then rows. */
kImage QhlImageComputeDistances(kImage mask);

/* k16s labels: the 8-connected regions of grey 0 are markers 0, 1, 2, ... in raster order of
 * their first pixel; grey levels 1 to 255 are flooded in turn, a pixel taking the label of the
 * region that reaches it; -1 where none does. At most 32768 markers (0 to 32767) are made; grey-0
 * regions past them start unlabelled. */
kImage QhlImageWatershedSegmentation(kImage image);

/* ---- pieces of the above, exported with the unit ------------------------------------------- */

/* One-dimensional squared distance transform of n values: a new block of n floats from kMemAlloc
 * (free it with kMemFree), or null. */
k32f* dt1d(const k32f* values, k32s n);
/* The label of the first labelled 4-neighbour (left, up, right, down), or -1. */
k16s iGetLabelNeighbor(const PixelNode* node, kImage labels);
/* Labels an unlabelled pixel of grey at most `level` and appends it to `list` (PixelNode items). */
void iExpand(k32s x, k32s y, k8u level, k16s label, kImage image, kImage labels, kArrayList list);
/* Labels a pixel of grey `value` whose label differs and appends it to `list`. */
void iExpand2(kImage image, kImage labels, kArrayList list, const PixelNode* node, k8u value, k16s label);
/* Labels the 8-connected region of equal grey around (x, y). */
void FloodFill8(kImage image, k32s x, k32s y, k16s label, kImage labels);

#endif
