/* Process-wide hooks of the foundation library: the log handler and the timer source. */
#ifndef K_CORE_LIB_H
#define K_CORE_LIB_H

#include <kApi/kApiDef.h>

kBeginHeader

/* The log: every kLogf line goes to the current handler. The default handler writes the line to
 * stderr (adding a line end when the text has none). */
typedef kStatus (*kLogfFx)(const kChar* format, va_list args);
kDx(kLogfFx) xkCoreLib_logfFx;                      /* the current handler; never null */
kFx(kStatus) kCoreLib_SetLogfHandler(kLogfFx handler);   /* null restores the default */
kFx(kStatus) kLogf(const kChar* format, ...);
kFx(kStatus) kLogvf(const kChar* format, va_list args);

/* The timer source: a reading is query() * multiplier / divider in unsigned 64-bit arithmetic
 * (the product wraps). The defaults give microseconds from a steady clock (nanosecond ticks,
 * multiplier 1, divider 1000). Tests may replace all three; a null query or a zero divider reads 0. */
typedef k64u (*kTimerQueryFx)(void);
kDx(kTimerQueryFx) xkCoreLib_timerQueryFx;
kDx(k64u) xkCoreLib_timerMultiplier;
kDx(k64u) xkCoreLib_timerDivider;

kEndHeader

#endif
