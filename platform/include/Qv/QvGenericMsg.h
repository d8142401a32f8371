/* Generic data messages: a typed buffer of a size fixed at construction. */
#ifndef QV_GENERIC_MSG_H
#define QV_GENERIC_MSG_H

#include <Qv/QvDataMsg.h>

kBeginHeader

kFx(kStatus) QvGenericMsg_Construct(QvGenericMsg* message, k32s type, kSize size, kAlloc alloc);   /* zeroed */
/* Copies exactly the size given at construction from `data` (null only with size 0). */
kFx(kStatus) QvGenericMsg_SetBuffer(QvGenericMsg message, const void* data);
kFx(const void*) QvGenericMsg_Buffer(QvGenericMsg message);
kFx(kSize) QvGenericMsg_Size(QvGenericMsg message);
kFx(k32s) QvGenericMsg_Type(QvGenericMsg message);

kEndHeader

#endif
