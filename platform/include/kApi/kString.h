/* Strings and text functions. */
#ifndef K_STRING_H
#define K_STRING_H

#include <kApi/kObject.h>

kBeginHeader

kFx(kStatus) kString_Construct(kString* string, const kChar* text, kAlloc allocator);
/* Since a null handle reads as "", the result can go straight to a text function, but it cannot
   tell a null string from an empty one. */
kFx(const kChar*) kString_Chars(kString string);        /* "" for null */
kFx(kSize) kString_Length(kString string);
kFx(kStatus) kString_Set(kString string, const kChar* text);
kFx(kStatus) kString_Add(kString string, const kChar* text);
/* The variable arguments carry no conversion, so a kString passed for %s must go through
   kString_Chars first. */
kFx(kStatus) kString_Setf(kString string, const kChar* format, ...);
/* Zero means equal, so used as a condition this reads the opposite way to kString_Equals. */
kFx(k32s) kString_Compare(kString string, const kChar* text);   /* strcmp order; 0 when equal */
kFx(kBool) kString_Equals(kString a, kString b);

/* Bounded formatting: the text is always terminated; truncation returns kERROR_OVERFLOW. */
kFx(kStatus) kStrPrintf(kChar* dest, kSize capacity, const kChar* format, ...);
/* Treat args as used up afterwards; a caller that needs them twice takes a va_copy first. */
kFx(kStatus) kStrPrintvf(kChar* dest, kSize capacity, const kChar* format, va_list args);
kFx(kStatus) kStrCopy(kChar* dest, kSize capacity, const kChar* src);   /* truncation: kERROR_OVERFLOW */
kFx(kStatus) kStrCat(kChar* dest, kSize capacity, const kChar* src);
kFx(kSize) kStrLength(const kChar* text);
kFx(k32s) kStrCompare(const kChar* a, const kChar* b);
kFx(k32s) kStrCompareN(const kChar* a, const kChar* b, kSize count);
kFx(kBool) kStrEquals(const kChar* a, const kChar* b);
kFx(const kChar*) kStrFindFirst(const kChar* text, const kChar* sub);   /* null when absent */
kFx(const kChar*) kStrFindLast(const kChar* text, const kChar* sub);
/* Changes the characters in place, so text must be writable, not a literal. */
kFx(kStatus) kStrToLower(kChar* text);
kFx(kStatus) kStrToUpper(kChar* text);

kEndHeader

#endif
