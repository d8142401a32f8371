/* Measurement messages: one value with its decision and an optional result position. */
#ifndef QV_MEASURE_MSG_H
#define QV_MEASURE_MSG_H

#include <Qv/QvDataMsg.h>

kBeginHeader

/* A new message holds the null value -DBL_MAX with decision 2 and no position. */
kFx(kStatus) QvMeasureMsg_Construct(QvMeasureMsg* message, kAlloc alloc);
kFx(kStatus) QvMeasureMsg_SetStatus(QvMeasureMsg message, k8u decision);
kFx(kStatus) QvMeasureMsg_SetValue(QvMeasureMsg message, k64f value);
kFx(kStatus) QvMeasureMsg_SetResultPosition(QvMeasureMsg message, const kPoint3d64f* position);
kFx(k8u) QvMeasureMsg_Status(QvMeasureMsg message);
kFx(k64f) QvMeasureMsg_Value(QvMeasureMsg message);             /* -DBL_MAX for null */
kFx(kBool) QvMeasureMsg_HasResultPosition(QvMeasureMsg message);
kFx(kPoint3d64f) QvMeasureMsg_ResultPosition(QvMeasureMsg message);

kEndHeader

#endif
