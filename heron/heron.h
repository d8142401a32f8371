/* heron's tool: SurfaceDimensionAdvanced, class QdkSurfaceDimension. */
#ifndef HERON_H
#define HERON_H

#include <Qdk/QdkTool.h>
#include <QdkHelperLib/QhlFlexibleRegionUniformSurface.h>
#include <QdkHelperLib/QhlStatsUtils.h>
#include <QdkVisionLib/Common/Common.h>
#include <QdkVisionLib/Utils/Utils.h>
#include <Qo/QoObject.h>

/* The tool object: the framework's base first, the tool's own fields behind it. VInit zeroes
 * everything after the base; an all-zero region state is a valid empty one. */
typedef struct QdkSurfaceDimensionClass
{
    QdkToolClass base;
    k32s source;                                        /* data source of the configuration */
    QhlFlexibleRegionUniformSurfaceInOut refRegion;     /* "Ref" region set */
    QhlFlexibleRegionUniformSurfaceInOut measureRegion; /* "Measure" region set */
    k32s extractionMethodRef;                           /* 0 to 10 */
    k32s extractionMethodMeasure;                       /* 0 to 8 or 10 */
    kBool absolute;                                     /* Width, Length and Height as absolute values */
    k64f refLowPercentile;                              /* percent */
    k64f refHighPercentile;
    k64f measureLowPercentile;
    k64f measureHighPercentile;
} QdkSurfaceDimensionClass;

typedef QdkSurfaceDimensionClass* QdkSurfaceDimension;

/* Extraction methods of a region; the codes are stored in configurations. */
#define QDK_SURFACE_DIMENSION_AVERAGE     (0)
#define QDK_SURFACE_DIMENSION_MEDIAN      (1)
#define QDK_SURFACE_DIMENSION_CENTROID    (2)
#define QDK_SURFACE_DIMENSION_MAX_X       (3)
#define QDK_SURFACE_DIMENSION_MIN_X       (4)
#define QDK_SURFACE_DIMENSION_MAX_Y       (5)
#define QDK_SURFACE_DIMENSION_MIN_Y       (6)
#define QDK_SURFACE_DIMENSION_MAX_Z       (7)
#define QDK_SURFACE_DIMENSION_MIN_Z       (8)
#define QDK_SURFACE_DIMENSION_PLANE       (9)
#define QDK_SURFACE_DIMENSION_PERCENTILE  (10)

kBeginHeader

kStatus XoAsm_QdkSurfaceDimension_Construct(kAssembly* assembly);
kStatus xxQdkSurfaceDimension_Register(kAssembly assembly);

kStatus QdkSurfaceDimension_VRelease(QdkTool tool);
kStatus QdkSurfaceDimension_VInit(QdkTool tool, kType type, kAlloc alloc);
const kChar* QdkSurfaceDimension_VName(void);
kStatus QdkSurfaceDimension_VDescribe(QdkToolInfo info);
kStatus QdkSurfaceDimension_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkSurfaceDimension_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkSurfaceDimension_VStart(QdkTool tool);
kStatus QdkSurfaceDimension_VStop(QdkTool tool);
kStatus QdkSurfaceDimension_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output);

/* Orthogonal least-squares plane through a kArrayList of kPoint3d64f by the platform's fit;
 * its status, or -997 for a null list or one of another item type. Exported; the tool does not
 * call it. */
kFx(kStatus) QdkSurfaceDimension_ComputePlaneFromPoints(kArrayList points, kPlane3d64f* plane);

kEndHeader

void QdkSurfaceDimension_RefFlexibleRegionCallback(QhlFlexibleRegionUniformSurfaceCustomizedParams* params);
void QdkSurfaceDimension_MeaFlexibleRegionCallback(QhlFlexibleRegionUniformSurfaceCustomizedParams* params);

/* The feature point of one region (isRef: the reference side, else the measure side) by an
 * extraction method, from the frame's raw heights under the region's mask. The point is written
 * only when the method yields one; the caller nulls it first. Failing working arrays throw. */
kStatus QdkSurfaceDimension_CalculateFeature(QdkTool tool, QdkToolInput input, int isRef, int method, kPoint3d64f* point);

/* Average, median (upper middle), minimum, maximum and population standard deviation of the
 * signed distances of the selected cells from the plane; written only when a cell is selected. */
kStatus QdkSurfaceDimension_ComputePlanePointsStatistics(const Qvl::Surface& surface, const Qvl::Rect2d<int>& box,
                                                         Qo::Object<void*> mask, QhlPlane plane, k64f* average,
                                                         k64f* median, k64f* minimum, k64f* maximum,
                                                         k64f* standardDeviation);

/* Sends one measurement value with its decision and its rendering; index -1 sends nothing. */
kStatus QdkSurfaceDimension_OutputValueAndRender(QdkTool tool, QdkToolInput input, int index, k64f value, int renderType,
                                                 kPoint3d64f referencePoint, kPoint3d64f measurePoint, kPoint3d64f centre,
                                                 kPlane3d64f plane, int drawPlane, const QdkRegion3d64f* region,
                                                 QdkToolOutput output);

/* Adds the plane to a graphic. */
kStatus QdkSurfaceDimension_AddPlane(QdkTool tool, QdkGraphic graphic, kPlane3d64f plane);

#endif
