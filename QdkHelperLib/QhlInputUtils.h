/* A tool's surface input in pixel terms: input records, full regions, region-to-pixel boxes,
 * world points of pixels, reference-plane correction, region outlines, anchor shifts, the regions
 * of messages, kernel sizes and the region-count import.
 *
 * Grid: column c and row r lie at x = offsetX + c * scaleX, y = offsetY + r * scaleY; a raw height
 * h stands for z = offsetZ + h * scaleZ, -32768 being the null height. */
#ifndef QHL_INPUT_UTILS_H
#define QHL_INPUT_UTILS_H

#include <kApi/kApiDef.h>
#include <kApi/kObject.h>
#include <Qdk/QdkDef.h>
#include <kW3d/kW3dTransform3d.h>
#include <QdkHelperLib/QhlTypes.h>

/* A surface input as pixels. `input` is borrowed from the frame, not owned. */
#ifndef QHL_INPUT_DATA_DEFINED
#define QHL_INPUT_DATA_DEFINED
typedef struct QhlInputData
{
    k32u columns;
    k32u rows;
    k64f regionZ;          /* lower z of the data source's measurement range */
    k32u regionHeight;     /* height of that range, truncated */
    k64f offsetX, offsetY, offsetZ;
    k64f scaleX, scaleY, scaleZ;
    kBool hasIntensity;
    QdkSurfaceInput input;
} QhlInputData;
#endif

/* A pixel box: first column, row and raw-height index, then the three counts. */
#ifndef QHL_RECT3D32S_DEFINED
#define QHL_RECT3D32S_DEFINED
typedef struct QhlRect3d32s
{
    k32s x, y, z;
    k32s width, length, height;
} QhlRect3d32s;
#endif

/* A sampled pixel position, the input of the region correction. */
typedef struct QhlRegionPoint
{
    k64f x, y;
    k32s column, row;
} QhlRegionPoint;

/* Fills `data` from a surface input item; returns 1. */
kStatus QhlSetInputData(QdkSurfaceInput input, QhlInputData* data);

/* The whole surface: from the first sample, columns * scaleX by rows * scaleY (one step longer
 * than the sample span), z and height of the measurement range, zAngle 0. Returns 1. */
kStatus QhlGetFullRegion(QdkSurfaceInput input, QdkRegion3d64f* region);
/* The whole profile: x from the first sample, point count * scaleX, z and height of the range. */
kStatus QhlGetProfileFullRegion(QdkProfileInput input, QdkProfileRegion64f* region);

/* The indices whose sample positions lie inside the region on each axis, clipped to the grid in
 * x and y when `clip` is nonzero (z is never clipped; an empty axis leaves the others). Returns 1. */
kStatus QhlGetRegionPixel(const QhlInputData* data, kBool clip, const QdkRegion3d64f* region, QhlRect3d32s* rect);
/* The same, each end widened by one index when it lies within eps (mm per axis, not null). */
kStatus QhlGetRegionPixelWithEPS(const QhlInputData* data, kBool clip, const QdkRegion3d64f* region, QhlRect3d32s* rect,
                                 const kPoint3d64f* eps);

/* The world point of pixel (row, column). With a transform the position is transformed and the
 * nearest pixel to it is sampled. Returns 1 when the sampled pixel lies in the grid; else 0 with a
 * null point, range -32768 and intensity 0. `transform`, `point`, `range`, `intensity` may be null. */
kBool QhlGetTransformedPointFromPixel(const QhlInputData* data, kW3dTransform3d* transform, int row, int column,
                                      kPoint3d64f* point, k16s* range, k8u* intensity);
/* As above, but a pixel outside the grid keeps the computed x and y (z null). */
kBool QhlGetTransformedPointFromPixelNoValidation(const QhlInputData* data, kW3dTransform3d* transform, int row,
                                                  int column, kPoint3d64f* point, k16s* range, k8u* intensity);

/* z becomes the signed distance from the plane (along its normal as given) and rawHeight its raw
 * index, saturated to -32767..32767; a null z stays null. Returns 1. */
kStatus QhlRefCorrectPoint(const QhlInputData* data, kPlane3d64f plane, QhlSurfaceGeneralized3dPoint* point);
/* Samples the pixel of `in` and corrects it; a null (or outside) pixel stays null. Returns 1. */
kStatus QhlRefRegionCorrectPoint(const QhlInputData* data, kPlane3d64f plane, const QhlRegionPoint* in,
                                 QhlSurfaceGeneralized3dPoint* out);

/* The region box as one 16-point polyline of kPoint3d64f covering its 12 edges, through
 * `transform` (null: identity); zAngle is not applied. A list already in *contour is destroyed;
 * the new one (allocator of `tool`) belongs to the caller. Returns 1. */
kStatus QhlGetRegionContour(kObject tool, QdkRegion3d64f region, kW3dTransform3d* transform, kArrayList* contour);

/* Adds the input's anchor position to the point; -4 (point unchanged) when a component is null.
 * The profile form uses the anchor's x and z for the point's two values. */
kStatus QhlHandleAnchor(QdkToolInput input, kPoint3d64f* point);
kStatus QhlHandleAnchorProfile(QdkToolInput input, kPoint64f* point);

/* The region a message covers, over the whole 16-bit height range; -997 for a null message (and,
 * for profiles, a point type other than k16s), the region then untouched. `tool` is not read. */
kStatus QhlGetRegionFromMsg(kObject tool, kObject surfaceMsg, QdkRegion3d64f* region);
kStatus QhlGetRegionFromProfileMsg(kObject tool, kObject profileMsg, QdkProfileRegion64f* region);

/* Odd pixel counts of at least 1 for a kernel in mm (only scale x and y are read). Returns 1, or
 * -997 (outputs untouched) for a missing, non-positive or non-finite scale. */
kStatus QhlConvertKernelSizeMmToPixel(k64f widthMm, k64f heightMm, const kPoint3d64f* scale, k32s* widthPx,
                                      k32s* heightPx);

/* The "value" attribute of <root><toolName><MaxRegionCount value="n"/>...: 0 when the file is
 * missing (an empty path included), unreadable or lacks the element, or the value is not an
 * unsigned 32-bit number. */
kSize QhlImportMaxRegionCount(const char* toolName, const char* xmlPath);

#endif
