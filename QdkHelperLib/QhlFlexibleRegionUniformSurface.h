/* Flexible regions of a surface tool: a configurable number of regions of any shape (circle,
 * ellipse, polygon, rectangle, the valid cells of a mask surface, an intensity window), declared,
 * configured, started, built per frame and released through the entry points below.
 *
 * The run record and the records are shared with the tools that embed them: heron's surface
 * dimension tool and plover's plane tool. */
#ifndef QHL_FLEXIBLE_REGION_UNIFORM_SURFACE_H
#define QHL_FLEXIBLE_REGION_UNIFORM_SURFACE_H

#include <QdkHelperLib/QhlFlexibleRegionCommon.h>
#include <QdkHelperLib/QhlFlexibleRegionRecord.h>
#include <QdkVisionLib/Common/MaskUniformSurface.h>

/* The customisation record of the surface twin. */
struct QhlFlexibleRegionUniformSurfaceCustomizedParams : QhlFlexibleRegionCustomizedParams
{
    k32s enableZAngle;                /* circle, ellipse and rectangle regions may turn about z */
    QhlFlexibleRegionParam maskSource;
    QhlFlexibleRegionParam highIntensityThreshold;
    QhlFlexibleRegionParam lowIntensityThreshold;

    QhlFlexibleRegionUniformSurfaceCustomizedParams();
};

void QhlAlignOneRegionVariables(QhlFlexibleRegionUniformSurfaceCustomizedParams* params);

/* A surface region as read at start. `type` is the configured shape until the per-frame step
 * replaces it with the shape code of the region it built (a rectangle becomes 3 or 8). */
struct QhlFlexibleRegionUniformSurfaceParamInfo
{
    k32s type = 0;
    Qvl::AnnularSector2d<double> annularSector;
    Qvl::EllipticalSector2d<double> ellipticalSector;
    Qvl::Region2d<double> rectangle;
    std::vector<Qvl::Point2d<double>> polygon;   /* closed: the last vertex repeats the first */
    k64f zMin = -DBL_MAX;                        /* height band; null: none */
    k64f zMax = -DBL_MAX;
    k64f anchoredZMin = -DBL_MAX;                /* the band moved by the frame's anchor z */
    k64f anchoredZMax = -DBL_MAX;
    k8u lowThreshold = 0;                        /* inclusive intensity window */
    k8u highThreshold = 0;
};

/* Run record of a surface tool. It lives in a tool object that the platform zero-fills and frees
 * without a destructor: all-zero is a valid empty state, and Release leaves no heap memory. */
class QhlFlexibleRegionUniformSurfaceInOut
{
public:
    k32s inputCount = 0;        /* region i takes its mask surface from input inputCount + i */
    std::vector<QhlFlexibleRegionUniformSurfaceParamInfo> regions;
    std::vector<QhlFlexibleRegionSpecParamInfo> specificParams;
    std::shared_ptr<Qvl::ComposedROI> roi;   /* the current frame's regions */

    QHL_FLEXIBLE_REGION_RUN_RECORD_ACCESSORS(QhlFlexibleRegionUniformSurfaceParamInfo);

    /* The anchored band of record i: the band moved by dz, or the band itself when dz or a
     * limit is null. */
    void UpdateZRangeWithAnchor(unsigned int i, double dz);
};

/* Declares every region parameter for every possible region into the tool information. */
void QhlFlexibleRegionUniformSurfaceHelper_Describe(void* toolInfo,
                                                    void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*));
/* Fits the geometry defaults of a new configuration to the sensor's measurement range. */
void QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(void* tool, void* config,
                                                         void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*));
/* Marks the region parameters used or unused and keeps their values consistent. */
void QhlFlexibleRegionUniformSurfaceHelper_UpdateConfigInstanced(void* tool, void* config,
                                                                 void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*),
                                                                 int hideAll);
/* Reads the configured regions into the run record, replacing what it held. */
void QhlFlexibleRegionUniformSurfaceHelper_Start(void* tool, QhlFlexibleRegionUniformSurfaceInOut* io,
                                                 void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*));
/* Builds the frame's composed region of interest into io.roi: one anchored region per record,
 * restricted to the record's anchored height band when thresholdByHeight is set. */
void QhlFlexibleRegionUniformSurfaceHelper_Process(void* tool, void* input, QhlFlexibleRegionUniformSurfaceInOut& io,
                                                   int thresholdByHeight, int dataId, unsigned int inputIndex);
/* The box and mask of the frame's composed region. With a single member they are the member's
 * own, which hold the same cells: the composed copy of a frame-sized mask is then never built.
 * Otherwise the composed region's. Without a region: an empty box and a null mask. */
void QhlFlexibleRegionUniformSurfaceHelper_RegionMask(QhlFlexibleRegionUniformSurfaceInOut& io, Qvl::Rect2d<int>* box,
                                                      Qo::Object<void*>* mask);
/* Drops the frame's composed region, its masks with it; the records stay. */
void QhlFlexibleRegionUniformSurfaceHelper_DropRegion(QhlFlexibleRegionUniformSurfaceInOut& io);
/* Drops the composed region and frees the records. Never fails. */
void QhlFlexibleRegionUniformSurfaceHelper_Release(void* tool, QhlFlexibleRegionUniformSurfaceInOut& io);

/* Draws every circle and ellipse record, anchored as on this frame, into *graphic: its centre
 * point at the middle of the anchored height band, outer and inner arcs and, for a partial
 * sector, its two straight edges. Every record's anchored band is recomputed first. A null
 * graphic pointer draws nothing; a null *graphic is replaced by a new graphic from the tool's
 * message allocator, which the caller then owns. */
void QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(void* tool, void* input, QhlFlexibleRegionUniformSurfaceInOut& io,
                                                      void** graphic);
/* A new list of kPoint3d32f (caller owns, default allocator) along the ellipse of semi-axes a (x)
 * and b (y) about `centre`, turned by `rotation` about the vertical through the centre: from the
 * start angle taken into [0, 360), one point every `step` degrees, clockwise for a range that is
 * not positive. |angleRange| < 360 gives trunc(|angleRange| / step + 1) points, so the last may
 * lie before the end; a range of 360 or more in either direction gives one closed turn,
 * trunc(360 / step) + 1 points. A step that is not positive gives an empty list; one so small
 * that a turn would need more than 2^31 - 1 points throws -997. */
kArrayList QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc(kPoint3d64f centre, k64f a, k64f b, k64f startAngle,
                                                                  k64f angleRange, k64f rotation, k64f step);
/* A new two-point list: the point of the inner ellipse, then that of the outer, in the direction
 * `angle` of the ellipses' own frame. */
kArrayList QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseSectorEdgeLine(kPoint3d64f centre, k64f innerA, k64f innerB,
                                                                             k64f outerA, k64f outerB, k64f rotation,
                                                                             k64f angle);

#endif
