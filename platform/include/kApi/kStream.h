/* Byte streams: the common operations of memory streams (kMemory) and files (kFile). On a failed
 * read the position is unspecified. */
#ifndef K_STREAM_H
#define K_STREAM_H

#include <kApi/kObject.h>

kBeginHeader

xkDECLARE_VALUE_TYPE(kStream)

#define kSEEK_ORIGIN_BEGIN   (0)
#define kSEEK_ORIGIN_CURRENT (1)
#define kSEEK_ORIGIN_END     (2)

/* Reads exactly `size` bytes; fewer left in the stream gives kERROR_INCOMPLETE. */
kFx(kStatus) kStream_Read(kStream stream, void* buffer, kSize size);
/* Reads at least minCount and at most maxCount bytes; *count receives the number read (also on
 * failure). Fewer than minCount left gives kERROR_INCOMPLETE. */
kFx(kStatus) kStream_ReadSome(kStream stream, void* buffer, kSize minCount, kSize maxCount, kSize* count);
/* Bytes that a read can take at once without going to the device (for a memory stream: the
 * bytes after the position; for a file: 0). */
kFx(kSize) kStream_ReadBufferCount(kStream stream);
kFx(kStatus) kStream_Write(kStream stream, const void* buffer, kSize size);
kFx(kStatus) kStream_Seek(kStream stream, k64s offset, k32s origin);
kFx(kStatus) kStream_Flush(kStream stream);
kFx(k64u) kStream_Position(kStream stream);

kEndHeader

#endif
