/* kString objects and the bounded text functions. */
#include "kObjectImpl.h"
#include <cctype>
#include <cstdio>

namespace
{
// Holds text in a growable, terminated buffer and offers separate functions for caller-owned
// character arrays. Changes to a string object end in SetText or AddText, which call Reserve for
// space before writing, so a failed allocation leaves the old text intact. Readers go through
// kString_Chars, which turns an invalid handle or a missing buffer into an empty text. The array
// functions share PrintV and CopyN, which truncate to the capacity, terminate the result and
// report the overflow.
struct StringClass
{
    kObjectHeader base;
    kAlloc valueAlloc;
    kChar* chars;      /* null while empty */
    kSize length;
    kSize capacity;    /* bytes of chars, terminator included */
};

StringClass* AsString(kString string) { return xk::Cast<StringClass>(string, kTypeOf(kString)); }

kStatus StringRelease(kObject object)
{
    StringClass* s = static_cast<StringClass*>(object);
    xk::FreeBlock(s->valueAlloc, s->chars);
    s->chars = nullptr;
    return kOK;
}

// `length` leaves out the terminator, hence the + 1. Capacity at least doubles, so repeated
// appends do not reallocate each time: with capacity 6 and length 8, 9 bytes are needed and 12 are
// taken.
kStatus Reserve(StringClass* s, kSize length)
{
    if (length + 1 <= s->capacity) return kOK;
    kSize capacity = s->capacity * 2 > length + 1 ? s->capacity * 2 : length + 1;
    kChar* chars = nullptr;
    kStatus status = kAlloc_Get(s->valueAlloc, capacity, &chars);
    if (status != kOK) return status;
    // The extra byte carries the terminator along. A first buffer has nothing to copy and just
    // gets terminated.
    if (s->chars) std::memcpy(chars, s->chars, s->length + 1);
    else chars[0] = 0;
    xk::FreeBlock(s->valueAlloc, s->chars);
    s->chars = chars;
    s->capacity = capacity;
    return kOK;
}

kStatus SetText(StringClass* s, const kChar* text, kSize length)
{
    kStatus status = Reserve(s, length);
    if (status != kOK) return status;
    // text may point into this string. Such a text is no longer than the current one, so Reserve
    // does not move the buffer, and memmove copes with the overlap: setting "abcdef" from its
    // third character gives "cdef".
    std::memmove(s->chars, text, length);
    s->chars[length] = 0;
    s->length = length;
    return kOK;
}

kStatus AddText(StringClass* s, const kChar* text, kSize length)
{
    if (length == 0) return kOK;
    // The text may lie inside this string, so copy it before the buffer can move.
    std::string copy(text, length);
    kStatus status = Reserve(s, s->length + length);
    if (status != kOK) return status;
    std::memcpy(s->chars + s->length, copy.data(), length);
    s->length += length;
    s->chars[s->length] = 0;
    return kOK;
}

kStatus Construct(kString* string, const kChar* text, kSize length, kAlloc objectAlloc, kAlloc valueAlloc)
{
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, kTypeOf(kString), 0, objectAlloc);
    if (status != kOK) return status;
    StringClass* s = static_cast<StringClass*>(object);
    s->valueAlloc = xk::ResolveAlloc(valueAlloc);
    // An empty text needs no buffer; chars stays null and kString_Chars covers for it.
    if (length > 0)
    {
        status = SetText(s, text, length);
        if (status != kOK)
        {
            xk::Release(object, false);
            return status;
        }
    }
    *string = object;
    return kOK;
}

kStatus StringClone(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc)
{
    StringClass* s = static_cast<StringClass*>(source);
    // Passes the stored length, so the text is not measured again; a null chars comes with length
    // 0 and is not read.
    return Construct(clone, s->chars, s->length, objectAlloc, valueAlloc);
}

/* kString_Compare also takes a kString handle in place of the text. */
const kChar* TextOf(const kChar* text)
{
    if (!text) return "";
    // Looked up in the registry rather than by reading a header, because plain text may be shorter
    // than an object header.
    if (kObject_Is(const_cast<kChar*>(text), kTypeOf(kString))) return kString_Chars(const_cast<kChar*>(text));
    return text;
}
}

kFx(kType) xkkString_Type(void)
{
    static kType type = xk::NewClassType("kString", kTypeOf(kObject), sizeof(StringClass), nullptr,
                                         StringRelease, nullptr, StringClone);
    return type;
}

kFx(kStatus) kString_Construct(kString* string, const kChar* text, kAlloc allocator)
{
    kFAULT_POINT("kString_Construct");
    if (!string || !xk::ResolveAlloc(allocator)) return kERROR_PARAMETER;
    return Construct(string, text, text ? std::strlen(text) : 0, allocator, allocator);
}

// Never returns null. The pointer belongs to the string and is good until the string is changed or
// destroyed.
kFx(const kChar*) kString_Chars(kString string)
{
    StringClass* s = AsString(string);
    return s && s->chars ? s->chars : "";
}

kFx(kSize) kString_Length(kString string)
{
    StringClass* s = AsString(string);
    return s ? s->length : 0;
}

// A null text empties the string but keeps its buffer.
kFx(kStatus) kString_Set(kString string, const kChar* text)
{
    kFAULT_POINT("kString_Set");
    StringClass* s = AsString(string);
    if (!s) return kERROR_PARAMETER;
    if (!text) text = "";
    return SetText(s, text, std::strlen(text));
}

kFx(kStatus) kString_Add(kString string, const kChar* text)
{
    kFAULT_POINT("kString_Add");
    StringClass* s = AsString(string);
    if (!s) return kERROR_PARAMETER;
    if (!text) return kOK;
    return AddText(s, text, std::strlen(text));
}

kFx(kStatus) kString_Setf(kString string, const kChar* format, ...)
{
    kFAULT_POINT("kString_Setf");
    StringClass* s = AsString(string);
    if (!s || !format) return kERROR_PARAMETER;
    va_list args;
    va_start(args, format);
    // Formatting uses up an argument list, and there are two passes, so the measuring pass gets a
    // copy.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
    {
        va_end(args);
        return kERROR_FORMAT;
    }
    // n leaves out the terminator: formatting 1234 with %d gives n = 4 and needs 5 bytes. Writing
    // to a separate buffer lets the arguments point into this string.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    va_end(args);
    return SetText(s, text.data(), static_cast<kSize>(n));
}

// Narrows the result of strcmp, which may be any integer, to -1, 0 or 1. An invalid string handle
// compares as empty text.
kFx(k32s) kString_Compare(kString string, const kChar* text)
{
    int c = std::strcmp(kString_Chars(string), TextOf(text));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

kFx(kBool) kString_Equals(kString a, kString b)
{
    return std::strcmp(kString_Chars(a), kString_Chars(b)) == 0;
}

/* ---- text functions ---------------------------------------------------------------------------- */

namespace
{
// Consumes args; va_end stays with the function that started the list.
kStatus PrintV(kChar* dest, kSize capacity, const kChar* format, va_list args)
{
    if (!dest || capacity == 0 || !format) return kERROR_PARAMETER;
    int n = std::vsnprintf(dest, capacity, format, args);
    if (n < 0)
    {
        dest[0] = 0;
        return kERROR_FORMAT;
    }
    // n is the full length the output needs. With capacity 4, "123" fits, while "12345" leaves
    // "123" in dest and returns kERROR_OVERFLOW.
    return static_cast<kSize>(n) < capacity ? kOK : kERROR_OVERFLOW;
}

kStatus CopyN(kChar* dest, kSize capacity, const kChar* src)
{
    if (!dest || capacity == 0) return kERROR_PARAMETER;
    if (!src) src = "";
    kSize length = std::strlen(src);
    // Keeps one byte for the terminator: "abcde" into capacity 4 copies 3 characters and reports
    // an overflow.
    kSize n = length < capacity ? length : capacity - 1;
    std::memmove(dest, src, n);
    dest[n] = 0;
    return n == length ? kOK : kERROR_OVERFLOW;
}
}

kFx(kStatus) kStrPrintvf(kChar* dest, kSize capacity, const kChar* format, va_list args)
{
    kFAULT_POINT("kStrPrintvf");
    return PrintV(dest, capacity, format, args);
}

kFx(kStatus) kStrPrintf(kChar* dest, kSize capacity, const kChar* format, ...)
{
    kFAULT_POINT("kStrPrintf");
    va_list args;
    va_start(args, format);
    kStatus status = PrintV(dest, capacity, format, args);
    va_end(args);
    return status;
}

kFx(kStatus) kStrCopy(kChar* dest, kSize capacity, const kChar* src)
{
    kFAULT_POINT("kStrCopy");
    return CopyN(dest, capacity, src);
}

kFx(kStatus) kStrCat(kChar* dest, kSize capacity, const kChar* src)
{
    kFAULT_POINT("kStrCat");
    if (!dest || capacity == 0) return kERROR_PARAMETER;
    kSize used = strnlen(dest, capacity);
    if (used == capacity) return kERROR_PARAMETER;   // not terminated inside its capacity
    // Only the remaining space counts. With capacity 8 and "abcde" in dest, 3 bytes are left, so
    // adding "xyz" gives "abcdexy" and an overflow.
    return CopyN(dest + used, capacity - used, src);
}

kFx(kSize) kStrLength(const kChar* text) { return text ? std::strlen(text) : 0; }

kFx(k32s) kStrCompare(const kChar* a, const kChar* b)
{
    int c = std::strcmp(a ? a : "", b ? b : "");
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Looks at no more than count characters; a count of 0 makes any two texts equal.
kFx(k32s) kStrCompareN(const kChar* a, const kChar* b, kSize count)
{
    int c = std::strncmp(a ? a : "", b ? b : "", count);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

kFx(kBool) kStrEquals(const kChar* a, const kChar* b) { return kStrCompare(a, b) == 0; }

kFx(const kChar*) kStrFindFirst(const kChar* text, const kChar* sub)
{
    if (!text || !sub) return nullptr;
    return std::strstr(text, sub);
}

kFx(const kChar*) kStrFindLast(const kChar* text, const kChar* sub)
{
    if (!text || !sub) return nullptr;
    // An empty sub matches at the end of the text. It needs its own case, as the loop would step
    // past the terminator.
    if (!*sub) return text + std::strlen(text);
    const kChar* last = nullptr;
    // Moves on by one character, not by the length of sub, so overlapping matches are found: "aa"
    // in "aaa" gives position 1.
    for (const kChar* at = std::strstr(text, sub); at; at = std::strstr(at + 1, sub)) last = at;
    return last;
}

kFx(kStatus) kStrToLower(kChar* text)
{
    kFAULT_POINT("kStrToLower");
    if (!text) return kERROR_PARAMETER;
    // The cast is required: tolower is undefined for negative values, and plain char may be
    // signed. Each byte is converted by itself under the current C locale.
    for (; *text; ++text) *text = static_cast<kChar>(std::tolower(static_cast<unsigned char>(*text)));
    return kOK;
}

kFx(kStatus) kStrToUpper(kChar* text)
{
    kFAULT_POINT("kStrToUpper");
    if (!text) return kERROR_PARAMETER;
    for (; *text; ++text) *text = static_cast<kChar>(std::toupper(static_cast<unsigned char>(*text)));
    return kOK;
}
