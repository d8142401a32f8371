/* A memory stream: a growable block of bytes with a position. Its own block comes from its
 * allocator; an attached block stays the caller's and cannot grow (a write past its capacity gives
 * kERROR_FULL). The kStream operations apply. */
#ifndef K_MEMORY_H
#define K_MEMORY_H

#include <kApi/kStream.h>

kBeginHeader

kFx(kStatus) kMemory_Construct(kMemory* memory, kAlloc allocator);
/* Reads and writes `data` in place from now on (position <= length <= capacity). */
kFx(kStatus) kMemory_Attach(kMemory memory, void* data, kSize position, kSize length, kSize capacity);
kFx(kStatus) kMemory_Reserve(kMemory memory, kSize capacity);
kFx(kStatus) kMemory_Clear(kMemory memory);          /* length and position 0; the block is kept */
kFx(void*) kMemory_Data(kMemory memory);             /* first byte of the stream */
kFx(kSize) kMemory_Length(kMemory memory);           /* bytes the stream holds */
kFx(kSize) kMemory_Capacity(kMemory memory);
kFx(kSize) kMemory_Position(kMemory memory);

kFx(kStatus) kMemory_Write(kMemory memory, const void* buffer, kSize size);
kFx(kStatus) kMemory_Read(kMemory memory, void* buffer, kSize size);
kFx(kStatus) kMemory_Seek(kMemory memory, k64s offset, k32s origin);   /* inside 0..length */

kEndHeader

#endif
