/* A tool's surface input in pixel terms: input records, full regions, region-to-pixel boxes,
 * world points of pixels, reference-plane correction, region outlines, anchor shifts, the regions
 * of messages, kernel sizes and the region-count import; and point extraction: sub-surfaces, point
 * lists of surfaces and profiles, transformed regions, annular sectors and surface messages carried
 * in point features.
 *
 * Grid: column c and row r lie at x = offsetX + c * scaleX, y = offsetY + r * scaleY; a raw height
 * h stands for z = offsetZ + h * scaleZ, -32768 being the null height. */
#ifndef QHL_INPUT_UTILS_H
#define QHL_INPUT_UTILS_H

#include <kApi/kApiDef.h>
#include <kApi/kObject.h>
#include <Qdk/QdkDef.h>
#include <kApi/kArrayList.h>
#include <kApi/kArray2.h>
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

/* ---- point extraction -------------------------------------------------------------------------
 * Lists are kArrayList handles. A list passed in that holds another item type than the function
 * writes is refused with -980 and left as it is. */

/* The pixels of `region` (clipped to the grid) as new arrays made with the tool's message
 * allocator: `range` k16s, `intensity` k8u when the message has intensity and `intensity` is not
 * null. A height outside the region's raw-height box, where the index one past its end still
 * counts as inside, becomes -32768 with intensity 255. `offset` (may be null) receives the world
 * position of the new first sample. -997 for a null message or argument, -984 for a message of
 * raw points; the slots are written only on success. */
kStatus QhlSurfaceExtractRegion(QdkTool tool, kObject surfaceMsg, const QdkRegion3d64f* region, kArray2* range,
                                kArray2* intensity, kPoint3d64f* offset);

/* Appends every valid pixel as a kPoint3d64f to *points (a new list of capacity 2000 with the
 * tool's allocator when empty). -997 for an input that is not a uniform surface. */
kStatus QhlGetAllPoints(kObject tool, QdkSurfaceInput input, kArrayList* points);

/* The (x, z) points of a uniform profile inside the region, inclusive, as a new kPoint64f list
 * with the tool's allocator. A list already in *points is destroyed first; no index in range leaves
 * *points null (result 1). -997 for a null argument or an input that is not a uniform profile. */
kStatus QhlGetPointsFromRegionXZ(kObject tool, QdkProfileInput input, const QdkProfileRegion64f* region,
                                 kArrayList* points);

/* Appends every (x, z) point of a uniform or raw profile that lies in at least one region
 * (inclusive bounds; null heights never) to *points, a new kPoint64f list with `allocator` when
 * empty. -997 for another data source or a null argument. On failure a list made here is destroyed
 * (*points null) and a list passed in keeps its items. */
kStatus QhlGetProfilePointsFromRegions(QdkProfileInput input, const QdkProfileRegion64f* regions, int count,
                                       kArrayList* points, kAlloc allocator);
/* The same with each region turned by angles[i] degrees about its centre. */
kStatus QhlGetProfilePointsFromRegionsWithAngle(QdkProfileInput input, const QdkProfileRegion64f* regions,
                                                const k64f* angles, int count, kArrayList* points, kAlloc allocator);

/* Walks the region's pixel positions from the one at or before its start (zAngle ignored), maps
 * each through `transform` (null: identity), samples the nearest pixel and appends (x', y', z) when
 * that pixel is in the grid, valid and within the region's z range. A new list (tool's allocator)
 * has room for every position of the walk whose image can reach the grid. An empty walk returns 1
 * with *points untouched; -997 for a null argument or an input that is not a uniform surface. */
kStatus QhlGetTransformedPointsFromRegion(kObject tool, QdkSurfaceInput input, const QdkRegion3d64f* region,
                                          kW3dTransform3d* transform, kArrayList* points);
/* The same walk appending the k8u intensities of the sampled pixels; returns 1 at once when the
 * input has no intensity. */
kStatus QhlGetTransformedIntensityFromRegion(kObject tool, QdkSurfaceInput input, const QdkRegion3d64f* region,
                                             kW3dTransform3d* transform, kArrayList* intensities);

/* A surface message handle carried in a point position: x and y hold its upper and lower 32 bits,
 * z the exact marker 0x3FF00000000000FF. Fills and returns `position`. */
kPoint3d64f* QhlSurfaceMsgToSurfaceFeature(kPoint3d64f* position, kObject surfaceMsg);
/* The surface message a point feature carries, or 0: for a null or non-point feature, a position
 * without the marker, or a value that is not a live surface message (destroyed, of another type,
 * or no object at all). The handle is borrowed. */
kObject QhlSurfaceFeatureToSurfaceMsg(QdkFeature feature);
/* 1 exactly when QhlSurfaceFeatureToSurfaceMsg gives a message. */
kBool QhlValidateSurfaceFeature(QdkFeature feature);

/* 1 when (x, y) of the point lies in the sector: inner <= distance <= outer and the polar angle
 * within the sector's angles, bounds inclusive. A negative range runs clockwise from the start; a
 * range of 360 or more in magnitude is a full ring. The centre is never inside. `tool` and `input`
 * are not read. */
kBool QhlCheckPointInAnnularSector(kObject tool, kObject input, const QhlAnnularSector* sector, kPoint3d64f point);
/* Destroys any list in *points and makes a new kPoint3d64f list (default allocator) of the valid
 * pixels whose world points lie in the sector, row by row. `tool` is not read. Returns 1, -997 for
 * a null argument or an input that is not a uniform surface, or the list's failure (*points null). */
kStatus QhlGetPointsInAnnularSector(kObject tool, QdkSurfaceInput input, const QhlAnnularSector* sector,
                                    kArrayList* points);

#endif
