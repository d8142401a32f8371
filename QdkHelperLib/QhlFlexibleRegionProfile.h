/* Flexible regions of a profile tool: a configurable number of circle, ellipse and rectangle
 * regions in the profile's X-Z plane.
 *
 * Every entry point rebuilds the customisation record, hands it to the tool's callback, and forms
 * the parameter keys from it (see QhlFlexibleRegionCommon.h). */
#ifndef QHL_FLEXIBLE_REGION_PROFILE_H
#define QHL_FLEXIBLE_REGION_PROFILE_H

#include <QdkHelperLib/QhlFlexibleRegionCommon.h>
#include <QdkHelperLib/QhlFlexibleRegionRecord.h>

#include <memory>
#include <vector>

namespace Qvl
{
class ComposedRoiProfile;
}

/* A profile region as read at start. `type` is the configured shape until the per-frame step
 * replaces it with the shape code of the region it built. */
struct QhlFlexibleRegionParamInfo
{
    k32s type = 0;
    Qvl::AnnularSector2d<double> annularSector;
    Qvl::EllipticalSector2d<double> ellipticalSector;
    Qvl::Region2d<double> rectangle;
    std::vector<Qvl::Point2d<double>> polygon;   /* closed: the last vertex repeats the first */
};

/* Run record of a profile tool. It lives in a tool object that the platform zero-fills and frees
 * without a destructor: all-zero is a valid empty state, and Release leaves no heap memory. */
class QhlFlexibleRegionProfileInOut
{
public:
    k32s inputCount = 0;
    std::vector<QhlFlexibleRegionParamInfo> regions;
    std::vector<QhlFlexibleRegionSpecParamInfo> specificParams;
    std::shared_ptr<Qvl::ComposedRoiProfile> roi;

    QHL_FLEXIBLE_REGION_RUN_RECORD_ACCESSORS(QhlFlexibleRegionParamInfo);
};

/* Declares every region parameter for every possible region into the tool information. */
void QhlFlexibleRegionProfileHelper_Describe(void* toolInfo, void (*callback)(QhlFlexibleRegionCustomizedParams*));
/* Fits the geometry defaults of a new configuration to the sensor's measurement range. */
void QhlFlexibleRegionProfileHelper_NewToolConfig(void* tool, void* config, void (*callback)(QhlFlexibleRegionCustomizedParams*));
/* Marks the region parameters used or unused and keeps their values consistent. */
void QhlFlexibleRegionProfileHelper_UpdateConfigInstanced(void* tool, void* config,
                                                          void (*callback)(QhlFlexibleRegionCustomizedParams*), int hideAll);
/* Reads the configured regions into the run record, replacing what it held. */
void QhlFlexibleRegionProfileHelper_Start(void* tool, QhlFlexibleRegionProfileInOut* io,
                                          void (*callback)(QhlFlexibleRegionCustomizedParams*));
/* Builds the frame's composed region of interest into io.roi: one region per record, moved by the
 * anchor's x and z offsets (never turned). With applyRoi set every region is applied to the
 * frame's profile at once, so that its mask is ready. */
void QhlFlexibleRegionProfileHelper_Process(void* tool, void* input, QhlFlexibleRegionProfileInOut& io, int applyRoi,
                                            int dataId);
/* Drops the composed region and frees the records. Never fails. */
void QhlFlexibleRegionProfileHelper_Release(void* tool, QhlFlexibleRegionProfileInOut& io);

/* Draws every circle and ellipse record, anchored as on this frame, into *graphic: its centre
 * point, outer and inner arcs and, for a partial sector, its two straight edges, all in the
 * X-Z plane (y = 0). A null graphic pointer draws nothing; a null *graphic is replaced by a new
 * graphic from the tool's message allocator, which the caller then owns. */
void QhlFlexibleRegionProfileHelper_AddGraphic(void* tool, void* input, const QhlFlexibleRegionProfileInOut& io,
                                               void** graphic);
/* A new list of kPoint3d32f (caller owns, from `allocator`) along the ellipse of semi-axes a (x)
 * and b (z) about `centre`, turned by `rotation` from +x towards +z: from the start angle taken
 * into [0, 360), one point every `step` degrees, clockwise for a range that is not positive.
 * |angleRange| < 360 gives trunc(|angleRange| / step + 1) points, so the last may lie before
 * the end; a range of 360 or more in either direction gives one closed turn, trunc(360 / step)
 * + 1 points. A step that is not positive gives an empty list; one so small that a turn would
 * need more than 2^31 - 1 points throws -997. */
kArrayList QhlFlexibleRegionProfileHelper_CreateEllipseArc(kPoint3d64f centre, k64f a, k64f b, k64f startAngle,
                                                           k64f angleRange, k64f rotation, k64f step, kAlloc allocator);
/* A new two-point list: the point of the inner ellipse, then that of the outer, in the direction
 * `angle` of the ellipses' own frame. */
kArrayList QhlFlexibleRegionProfileHelper_CreateEllipseSectorEdgeLine(kPoint3d64f centre, k64f innerA, k64f innerB,
                                                                      k64f outerA, k64f outerB, k64f rotation,
                                                                      k64f angle, kAlloc allocator);

#endif
