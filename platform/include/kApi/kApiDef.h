/* Base definitions of the stand-in foundation library: value types, status codes,
 * object handles and the C linkage used by every platform header. */
#ifndef K_API_DEF_H
#define K_API_DEF_H

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>
#include <float.h>

#ifdef __cplusplus
#  define kBeginHeader extern "C" {
#  define kEndHeader }
#else
#  define kBeginHeader
#  define kEndHeader
#endif

/* Platform functions are always visible, so modules built with hidden visibility still see them. */
#define kFx(TYPE) __attribute__((visibility("default"))) TYPE
#define kDx(TYPE) extern __attribute__((visibility("default"))) TYPE

typedef uint8_t   k8u;
typedef int8_t    k8s;
typedef uint16_t  k16u;
typedef int16_t   k16s;
typedef uint32_t  k32u;
typedef int32_t   k32s;
typedef uint64_t  k64u;
typedef int64_t   k64s;
typedef float     k32f;
typedef double    k64f;
typedef char      kChar;
typedef k8u       kByte;
typedef size_t    kSize;
typedef ptrdiff_t kSSize;
typedef void*     kPointer;
typedef k32s      kBool;
typedef k32s      kStatus;

#define kTRUE  ((kBool)1)
#define kFALSE ((kBool)0)
#define kNULL  (0)

typedef kChar kText16[16];
typedef kChar kText32[32];
typedef kChar kText64[64];
typedef kChar kText128[128];
typedef kChar kText256[256];

/* Status codes. 1 is success; every error is negative. */
#define kOK                     ((kStatus)1)
#define kERROR                  ((kStatus)0)
#define kERROR_ANCHOR           ((kStatus)-4)     /* anchor position not set */
#define kERROR_MISMATCH         ((kStatus)-980)   /* data that does not match */
#define kERROR_FORMAT           ((kStatus)-984)   /* unsupported point type, short or unequal lists */
#define kERROR_BUSY             ((kStatus)-985)
#define kERROR_CLOSED           ((kStatus)-986)
#define kERROR_OVERFLOW         ((kStatus)-987)   /* text or buffer too small */
#define kERROR_PERMISSION       ((kStatus)-988)   /* path outside the user directory */
#define kERROR_ALREADY_EXISTS   ((kStatus)-989)
#define kERROR_INCOMPLETE       ((kStatus)-990)
#define kERROR_VERSION          ((kStatus)-991)
#define kERROR_IO               ((kStatus)-993)
#define kERROR_FULL             ((kStatus)-994)   /* explicit stack full */
#define kERROR_MEMORY           ((kStatus)-995)
#define kERROR_UNSUPPORTED      ((kStatus)-996)   /* unsupported operator or item type */
#define kERROR_PARAMETER        ((kStatus)-997)   /* null or invalid argument or datum */
#define kERROR_STATE            ((kStatus)-998)
#define kERROR_NOT_FOUND        ((kStatus)-999)   /* expected item not found */

#define kSuccess(S) ((S) == kOK)

/* Every platform object is a reference-counted handle. The kinds are aliases so that the
 * vision library can hold any of them through one wrapper type. */
typedef void* kObject;
typedef kObject kAlloc;
typedef kObject kAssembly;
typedef kObject kString;
typedef kObject kArray1;
typedef kObject kArray2;
typedef kObject kArrayList;
typedef kObject kImage;
typedef kObject kMap;
typedef kObject kList;
typedef kObject kXml;
typedef kObject kStream;
typedef kObject kMemory;
typedef kObject kFile;
typedef kObject kSerializer;
typedef kObject kDat6Serializer;
typedef kObject kTimer;

/* A type descriptor; lives for the whole process. */
typedef struct xkTypeStruct* kType;

/* Value records. */
typedef struct kPoint16s   { k16s x, y; } kPoint16s;
typedef struct kPoint32s   { k32s x, y; } kPoint32s;
typedef struct kPoint32f   { k32f x, y; } kPoint32f;
typedef struct kPoint64f   { k64f x, y; } kPoint64f;
typedef struct kPoint3d16s { k16s x, y, z; } kPoint3d16s;
typedef struct kPoint3d32s { k32s x, y, z; } kPoint3d32s;
typedef struct kPoint3d32f { k32f x, y, z; } kPoint3d32f;
typedef struct kPoint3d64f { k64f x, y, z; } kPoint3d64f;
typedef struct kRect32s    { k32s x, y, width, height; } kRect32s;
typedef struct kRect64f    { k64f x, y, width, height; } kRect64f;
typedef struct kRect3d64f  { k64f x, y, z, width, length, height; } kRect3d64f;
typedef struct kPlane3d64f { kPoint3d64f point; kPoint3d64f normal; } kPlane3d64f;
typedef struct kRgb        { k8u b, g, r, x; } kRgb;
typedef struct kRgbInv     { k8u r, g, b, a; } kRgbInv;
typedef struct kVersion    { k8u major, minor, release, build; } kVersion;

/* Null values of the numeric types. */
#define k16S_NULL   ((k16s)-32768)
#define k32S_NULL   ((k32s)INT32_MIN)
#define k32F_NULL   (-FLT_MAX)
#define k64F_NULL   (-DBL_MAX)

/* The reference count sits at a fixed place in every object, so that a module can raise the
 * count of its shared assembly without a call. */
typedef struct kObjectHeader
{
    k32u magic;
    k32s refCount;
    kType type;
    kAlloc alloc;
} kObjectHeader;

#define xkObject_Header(OBJ) ((kObjectHeader*)(OBJ))

#endif
