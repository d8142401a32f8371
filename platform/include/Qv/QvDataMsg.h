/* Data messages: what the sensor's tools pass along the measurement chain. Every message is a
 * reference-counted object; a null message gives -997 from an operation and 0 or null from a
 * getter. */
#ifndef QV_DATA_MSG_H
#define QV_DATA_MSG_H

#include <kApi/kApiDef.h>
#include <kApi/kObject.h>

kBeginHeader

typedef kObject QvDataMsg;
typedef QvDataMsg QvSurfaceMsg;
typedef QvDataMsg QvProfileMsg;
typedef QvDataMsg QvMeasureMsg;
typedef QvDataMsg QvGenericMsg;
typedef QvDataMsg QvFeatureMsg;       /* a QdkFeature */
typedef QvDataMsg QvLineFeatureMsg;
typedef QvDataMsg QvPlaneFeatureMsg;

/* Where the data sits in the sensor's world: the rows of a 3 x 4 matrix [R | t]; identity when new. */
typedef struct QvPose3d64f
{
    k64f xx, xy, xz, xt;
    k64f yx, yy, yz, yt;
    k64f zx, zy, zz, zt;
} QvPose3d64f;

/* Kinds of message (QvDataMsg_Kind). */
#define QV_MSG_KIND_NONE      (0)
#define QV_MSG_KIND_SURFACE   (1)
#define QV_MSG_KIND_PROFILE   (2)
#define QV_MSG_KIND_MEASURE   (3)
#define QV_MSG_KIND_GENERIC   (4)
#define QV_MSG_KIND_FEATURE   (5)

kFx(k32s) QvDataMsg_Kind(QvDataMsg message);
/* Offset of a surface or profile (its own, without the reference offset); zeros otherwise. */
kFx(kPoint3d64f) QvDataMsg_Offset(QvDataMsg message);
kFx(QvPose3d64f) QvDataMsg_Pose(QvDataMsg message);          /* identity for null */
kFx(kStatus) QvDataMsg_SetPose(QvDataMsg message, const QvPose3d64f* pose);
/* Copies the pose of `source` into `message`. */
kFx(kStatus) QvDataMsg_CopyPose(QvDataMsg message, QvDataMsg source);

kEndHeader

#endif
