/* The process-wide pseudo-random generator (splitmix64). The same seed gives the same sequence;
 * calls from several threads each get distinct values, in an order the scheduling decides. */
#ifndef K_RANDOM_H
#define K_RANDOM_H

#include <kApi/kApiDef.h>

kBeginHeader

kFx(void) kRandom_Seed(k64u seed);
kFx(k32u) kRandom32u(void);
kFx(k64u) kRandom64u(void);
/* A value of the 32-bit unsigned range, as a size. */
kFx(kSize) kRandomSize(void);

kEndHeader

#endif
