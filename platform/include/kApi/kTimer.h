/* Time readings through the replaceable timer source of kCoreLib.h. */
#ifndef K_TIMER_H
#define K_TIMER_H

#include <kApi/kCoreLib.h>

kBeginHeader

/* The current reading in microseconds (with the default source). */
kFx(k64u) kTimer_Now(void);

kEndHeader

#endif
