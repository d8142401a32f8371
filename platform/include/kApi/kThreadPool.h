/* The worker pool behind kParallel_Execute. */
#ifndef K_THREAD_POOL_H
#define K_THREAD_POOL_H

#include <kApi/kApiDef.h>

kBeginHeader

typedef struct xkThreadPoolStruct* kThreadPool;

/* The process's pool, started on first use and living until the process ends; callers never
 * destroy it. Its size is the one given to kThreadPool_SetDefaultCount, else the environment
 * variable QDK_THREADS (read once, at the start; a bad value is logged and ignored), else one per
 * hardware thread. A pool of size n runs n - 1 threads of its own; the thread that calls
 * kParallel_Execute works too, as the n-th worker. */
kFx(kThreadPool) kThreadPool_Default(void);
kFx(kSize) kThreadPool_Count(kThreadPool pool);    /* workers, the caller's place included; 0 for null */

/* The default pool's size, given before its first use: kOK, kERROR_PARAMETER for 0 or more than
 * 1024, kERROR_STATE once the pool runs with another size. */
kFx(kStatus) kThreadPool_SetDefaultCount(kSize count);

kEndHeader

#endif
