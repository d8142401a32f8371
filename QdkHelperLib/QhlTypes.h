/* Records shared by several units of the helper library: the 40-byte item of its point lists,
 * the annular sector and the 3-D line. Each is guarded, so that any unit's header may carry it. */
#ifndef QHL_TYPES_H
#define QHL_TYPES_H

#include <kApi/kApiDef.h>

/* The 40-byte item of the helper library's point lists (kBytes_GetType(40)). The graphics and
 * statistics helpers read only x, y and z. */
#ifndef QHL_SURFACE_GENERALIZED_3D_POINT_DEFINED
#define QHL_SURFACE_GENERALIZED_3D_POINT_DEFINED
typedef struct QhlSurfaceGeneralized3dPoint
{
    k64f x, y, z;
    k32s column, row;      /* the pixel sampled */
    k32s rawHeight;        /* a 16-bit raw height, -32768 for null */
    k8u intensity;         /* 0 without intensity */
} QhlSurfaceGeneralized3dPoint;
#ifdef __cplusplus
static_assert(sizeof(QhlSurfaceGeneralized3dPoint) == 40, "point list items are 40 bytes");
#endif
#endif

/* An annular sector; angles in degrees, a negative range runs clockwise from the start. */
#ifndef QHL_ANNULAR_SECTOR_DEFINED
#define QHL_ANNULAR_SECTOR_DEFINED
typedef struct QhlAnnularSector
{
    k64f centerX, centerY, centerZ;
    k64f innerRadius, outerRadius;
    k64f startAngle, angleRange;
} QhlAnnularSector;
#endif

/* A 3-D line: a point on it and its direction. */
#ifndef QHL_LINE3D_DEFINED
#define QHL_LINE3D_DEFINED
typedef struct QhlLine3d
{
    kPoint3d64f point;
    kPoint3d64f direction;
} QhlLine3d;
#endif

#endif
