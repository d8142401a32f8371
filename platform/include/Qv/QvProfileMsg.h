/* Profile messages: a row of heights (k16s, uniform) or raw x-z pairs (kPoint16s), with an optional
 * 8-bit intensity row, an offset and a scale (x and z used). */
#ifndef QV_PROFILE_MSG_H
#define QV_PROFILE_MSG_H

#include <Qv/QvDataMsg.h>

kBeginHeader

/* pointType k16s or kPoint16s (else kERROR_FORMAT); zeroed points, scale (1, 1, 1). */
kFx(kStatus) QvProfileMsg_Construct(QvProfileMsg* message, kType pointType, kSize count, kAlloc alloc);

kFx(kSize) QvProfileMsg_PointCount(QvProfileMsg message);
kFx(kType) QvProfileMsg_PointType(QvProfileMsg message);
kFx(kArray1) QvProfileMsg_PointsArray(QvProfileMsg message);
kFx(kArray1) QvProfileMsg_IntensityArray(QvProfileMsg message);  /* k8u or null */
kFx(kBool) QvProfileMsg_HasIntensity(QvProfileMsg message);
kFx(kStatus) QvProfileMsg_AllocateIntensity(QvProfileMsg message);

/* As for surfaces: Set shares, Copy copies; item types must match, intensity length must equal the count. */
kFx(kStatus) QvProfileMsg_SetPointsArray(QvProfileMsg message, kArray1 points);
kFx(kStatus) QvProfileMsg_CopyPointsArray(QvProfileMsg message, kArray1 points);
kFx(kStatus) QvProfileMsg_SetIntensityArray(QvProfileMsg message, kArray1 intensity);
kFx(kStatus) QvProfileMsg_CopyIntensityArray(QvProfileMsg message, kArray1 intensity);

kFx(kPoint3d64f) QvProfileMsg_Offset(QvProfileMsg message);
kFx(kPoint3d64f) QvProfileMsg_Scale(QvProfileMsg message);
kFx(kStatus) QvProfileMsg_SetOffset(QvProfileMsg message, const kPoint3d64f* offset);
kFx(kStatus) QvProfileMsg_SetScale(QvProfileMsg message, const kPoint3d64f* scale);

kEndHeader

#endif
