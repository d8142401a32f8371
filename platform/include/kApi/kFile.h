/* Files, addressed by platform paths (kPath.h). A kFile is a kStream.
 *
 * Modes are bit flags: kFILE_MODE_READ 1, kFILE_MODE_WRITE 2, kFILE_MODE_UPDATE 4.
 *   1  read an existing file                      5  read and write an existing file
 *   2  write from the start; creates, truncates   3  read and write; creates, truncates
 *   6  append; creates when missing               7  read anywhere, append; creates
 * Other modes give -997. A missing file opened for reading gives kERROR_NOT_FOUND, a refused path
 * kERROR_PERMISSION, any other failure to open kERROR_IO. */
#ifndef K_FILE_H
#define K_FILE_H

#include <kApi/kStream.h>

kBeginHeader

#define kFILE_MODE_READ   (1)
#define kFILE_MODE_WRITE  (2)
#define kFILE_MODE_UPDATE (4)

kFx(kStatus) kFile_Construct(kFile* file, const kChar* path, k32s mode, kAlloc allocator);
kFx(kStatus) kFile_Read(kFile file, void* buffer, kSize size);
kFx(kStatus) kFile_ReadSome(kFile file, void* buffer, kSize minCount, kSize maxCount, kSize* count);
kFx(kStatus) kFile_Write(kFile file, const void* buffer, kSize size);
kFx(kStatus) kFile_Seek(kFile file, k64s offset, k32s origin);     /* origin 0 begin, 1 current, 2 end */
kFx(kStatus) kFile_Flush(kFile file);
/* Flushes and closes; later operations give kERROR_CLOSED. Destroying a file closes it too. */
kFx(kStatus) kFile_Close(kFile file);
kFx(k64u) kFile_Length(kFile file);
kFx(k64u) kFile_Position(kFile file);

kFx(kBool) kFile_Exists(const kChar* path);         /* a regular file; false for "" or a refused path */
kFx(kStatus) kFile_Delete(const kChar* path);
kFx(kStatus) kFile_Copy(const kChar* source, const kChar* destination);   /* replaces the destination */
kFx(kStatus) kFile_Move(const kChar* source, const kChar* destination);
/* The whole file in a new block from `allocator` (free it with kAlloc_Free of the same allocator;
 * an empty file gives a null block and size 0). `data` is a void**. */
kFx(kStatus) kFile_Load(const kChar* path, void* data, kSize* size, kAlloc allocator);
/* Writes a whole file; (path, null, 0) creates an empty one. */
kFx(kStatus) kFile_Save(const kChar* path, const void* data, kSize size);

kEndHeader

#endif
