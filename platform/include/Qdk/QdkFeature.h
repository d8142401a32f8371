/* Geometric features: points, lines, circles and planes. A feature is also a feature message,
 * so the QvFeatureMsg_ and QvLineFeatureMsg_ setters apply to it. */
#ifndef QDK_FEATURE_H
#define QDK_FEATURE_H

#include <Qdk/QdkDef.h>

kBeginHeader

/* type: QDK_FEATURE_TYPE_POINT, _LINE, _CIRCLE or _PLANE; everything starts at zero. */
kFx(kStatus) QdkFeature_Construct(QdkFeature* feature, QdkFeatureDataType type, kAlloc alloc);
kFx(QdkFeatureDataType) QdkFeature_Type(QdkFeature feature);      /* -1 for null */
kFx(kPoint3d64f) QdkFeature_Position(QdkFeature feature);          /* point, line point, circle centre, plane point */
kFx(kStatus) QdkFeature_SetPosition(QdkFeature feature, const kPoint3d64f* position);

kFx(kPoint3d64f) QdkPointFeature_Position(QdkPointFeature feature);
kFx(kStatus) QdkPointFeature_SetPosition(QdkPointFeature feature, const kPoint3d64f* position);

kFx(kStatus) QdkLineFeature_Point(QdkLineFeature feature, kPoint3d64f* point);
kFx(kStatus) QdkLineFeature_Direction(QdkLineFeature feature, kPoint3d64f* direction);
kFx(kStatus) QdkLineFeature_SetPoint(QdkLineFeature feature, const kPoint3d64f* point);
kFx(kStatus) QdkLineFeature_SetDirection(QdkLineFeature feature, const kPoint3d64f* direction);

kFx(kStatus) QdkCircleFeature_Center(QdkCircleFeature feature, kPoint3d64f* center);
kFx(kStatus) QdkCircleFeature_Normal(QdkCircleFeature feature, kPoint3d64f* normal);
kFx(k64f) QdkCircleFeature_Radius(QdkCircleFeature feature);
kFx(kStatus) QdkCircleFeature_SetCenter(QdkCircleFeature feature, const kPoint3d64f* center);
kFx(kStatus) QdkCircleFeature_SetNormal(QdkCircleFeature feature, const kPoint3d64f* normal);
kFx(kStatus) QdkCircleFeature_SetRadius(QdkCircleFeature feature, k64f radius);

/* The line, circle and plane calls give kERROR_MISMATCH on a feature of another type. */
kFx(kStatus) QdkPlaneFeature_Normal(QdkPlaneFeature feature, kPoint3d64f* normal);
kFx(k64f) QdkPlaneFeature_OriginDistance(QdkPlaneFeature feature);
kFx(kStatus) QdkPlaneFeature_SetNormal(QdkPlaneFeature feature, const kPoint3d64f* normal);
kFx(kStatus) QdkPlaneFeature_SetOriginDistance(QdkPlaneFeature feature, k64f distance);

kEndHeader

#endif
