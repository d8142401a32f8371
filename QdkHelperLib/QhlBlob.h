/* Blobs: 8-connected regions of foreground pixels, labelled into a k16u kArray2 of (H + 2) rows
 * and (W + 2) columns for an input of W x H pixels (pixel (x, y) is cell (y + 1, x + 1); the
 * one-cell frame stays 0, label 0 is background). Each blob carries the smallest label it was
 * given; labels in use need not be consecutive. At most 999 labels are made: scanning stops when
 * the 999th is created and the rest of the input stays background. Only labels 1 to 499 are
 * measured. */
#ifndef QHL_BLOB_H
#define QHL_BLOB_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>

/* One measured blob; items of a kArray1 of kBytes_GetType(sizeof(QhlBlobRecord)). */
typedef struct QhlBlobRecord
{
    k32f perimeter;
    k32f area;
    k16u label;
} QhlBlobRecord;

/* Class of each 2x2 occupancy pattern (top-left 1, top-right 2, bottom-left 4, bottom-right 8):
 * 0 empty, 1 one cell, 6 a side-by-side pair, 7 a pair one above the other, 5 a diagonal pair,
 * 3 three cells, 4 four cells. */
extern const k8u QHLBITQUAD[16];

/* Labels the nonzero pixels of a k8u image into a new array in *labels (the caller's). 1, or
 * -997 when the image is not k8u, or the status of making the array. */
kStatus QhlLabelBlobsFromImage(kImage image, kArray2* labels);

/* Labels the valid heights inside the region's box and height range (its rotation is not used)
 * of a surface input. 1, or -997 for a missing argument, or the status of making the array. */
kStatus QhlLabelBlobsFromRegion(QdkSurfaceInput input, const QdkRegion3d64f* region, kArray2* labels);

/* Area and perimeter of every blob from its 2x2 patterns, with the input's x and y scale as the
 * pixel size, as a new kArray1 of QhlBlobRecord in *records, in increasing label order (one item
 * per counted label; items past the blobs of nonzero area are zero). 1, -997 for a missing or
 * wrong label array, or the status of making the array. */
kStatus QhlGetBlobsAreaAndPerimeter(QdkSurfaceInput input, kArray2* labels, kArray1* records);

/* Writes 255 at the first pixel of every blob in raster order and 0 everywhere else into the
 * caller's k8u image, which must be W x H for the label array. 1, or -997 (nothing written). */
kStatus QhlOnePixelPerBlob(kImage image, kArray2* labels);

/* The root of a label in an equivalence table (entries point to labels not greater than their
 * index; a root is its own entry). */
k16u QhlGetMinLabelArray(const k16u* table, k16u label);

#endif
