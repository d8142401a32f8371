/* Surface messages: a grid of heights (k16s, null -32768) or raw points (kPoint3d16s) with an
 * optional 8-bit intensity grid of the same size, an offset, a scale and reference offsets. */
#ifndef QV_SURFACE_MSG_H
#define QV_SURFACE_MSG_H

#include <Qv/QvDataMsg.h>

kBeginHeader

/* pointType k16s or kPoint3d16s (else kERROR_FORMAT); the points start zeroed, scale (1, 1, 1). */
kFx(kStatus) QvSurfaceMsg_Construct(QvSurfaceMsg* message, kType pointType, kSize width, kSize length, kAlloc alloc);

kFx(kSize) QvSurfaceMsg_Width(QvSurfaceMsg message);           /* columns */
kFx(kSize) QvSurfaceMsg_Length(QvSurfaceMsg message);          /* rows */
kFx(kType) QvSurfaceMsg_PointType(QvSurfaceMsg message);
kFx(kArray2) QvSurfaceMsg_PointsArray(QvSurfaceMsg message);   /* rows x columns; the message's own */
kFx(kArray2) QvSurfaceMsg_Ranges(QvSurfaceMsg message);        /* the same array */
kFx(kArray2) QvSurfaceMsg_IntensityArray(QvSurfaceMsg message); /* k8u, or null when absent */
kFx(kBool) QvSurfaceMsg_HasIntensity(QvSurfaceMsg message);
kFx(kStatus) QvSurfaceMsg_AllocateIntensity(QvSurfaceMsg message);  /* a zeroed k8u grid of the message's size */

/* Set shares the array (the caller keeps its own reference); Copy takes a copy. The array's item
 * type must be the point type (kERROR_FORMAT); the message takes its size. An intensity array
 * must be k8u and of the message's size (kERROR_FORMAT, kERROR_MISMATCH). */
kFx(kStatus) QvSurfaceMsg_SetPointsArray(QvSurfaceMsg message, kArray2 points);
kFx(kStatus) QvSurfaceMsg_CopyPointsArray(QvSurfaceMsg message, kArray2 points);
kFx(kStatus) QvSurfaceMsg_SetIntensityArray(QvSurfaceMsg message, kArray2 intensity);
kFx(kStatus) QvSurfaceMsg_CopyIntensityArray(QvSurfaceMsg message, kArray2 intensity);

kFx(kPoint3d64f) QvSurfaceMsg_Scale(QvSurfaceMsg message);     /* mm per column, row, raw unit */
kFx(kPoint3d64f) QvSurfaceMsg_Offset(QvSurfaceMsg message);    /* mm, without the reference offset */
kFx(kStatus) QvSurfaceMsg_SetScale(QvSurfaceMsg message, const kPoint3d64f* scale);
kFx(kStatus) QvSurfaceMsg_SetOffset(QvSurfaceMsg message, const kPoint3d64f* offset);

/* Reference offsets, by reference index; a new message has one, (0, 0, 0). */
kFx(kSize) QvSurfaceMsg_RefCount(QvSurfaceMsg message);
kFx(kStatus) QvSurfaceMsg_SetRefOffset(QvSurfaceMsg message, kSize index, const kPoint3d64f* refOffset); /* grows the list */
kFx(kPoint3d64f) QvSurfaceMsg_RefOffset(QvSurfaceMsg message, kSize index);  /* zeros out of range */
/* The offset including reference 0's offset. */
kFx(kPoint3d64f) QvSurfaceMsg_OffsetWithRef(QvSurfaceMsg message);
/* The offset including the reference offset of `index`; an index without a reference gives
 * kERROR_PARAMETER and leaves *offset untouched. */
kFx(kStatus) QvSurfaceMsg_OffsetForRef(QvSurfaceMsg message, k32s index, kPoint3d64f* offset);

kFx(k32s) QvSurfaceMsg_FrameOfReference(QvSurfaceMsg message);
kFx(kStatus) QvSurfaceMsg_SetFrameOfReference(QvSurfaceMsg message, k32s frame);

kEndHeader

#endif
