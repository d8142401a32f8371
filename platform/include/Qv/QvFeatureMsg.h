/* Feature messages. A feature message is a QdkFeature (<Qdk/QdkFeature.h>): the setters here and
 * the QdkFeature calls work on the same object. */
#ifndef QV_FEATURE_MSG_H
#define QV_FEATURE_MSG_H

#include <Qv/QvDataMsg.h>

kBeginHeader

kFx(kStatus) QvFeatureMsg_SetPosition(QvFeatureMsg message, const kPoint3d64f* position);
kFx(kPoint3d64f) QvFeatureMsg_Position(QvFeatureMsg message);
kFx(k32s) QvFeatureMsg_Type(QvFeatureMsg message);            /* QDK_FEATURE_TYPE_..., -1 for null */

/* Line features only (kERROR_MISMATCH otherwise). */
kFx(kStatus) QvLineFeatureMsg_SetDirection(QvLineFeatureMsg message, const kPoint3d64f* direction);
kFx(kPoint3d64f) QvLineFeatureMsg_Direction(QvLineFeatureMsg message);

/* Plane features only (kERROR_MISMATCH otherwise). */
kFx(kStatus) QvPlaneFeatureMsg_SetNormal(QvPlaneFeatureMsg message, const kPoint3d64f* normal);
kFx(kStatus) QvPlaneFeatureMsg_SetDistance(QvPlaneFeatureMsg message, k64f distance);
kFx(kPoint3d64f) QvPlaneFeatureMsg_Normal(QvPlaneFeatureMsg message);
kFx(k64f) QvPlaneFeatureMsg_Distance(QvPlaneFeatureMsg message);

kEndHeader

#endif
