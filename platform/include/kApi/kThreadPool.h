/* The worker pool behind kParallel_Execute. */
#ifndef K_THREAD_POOL_H
#define K_THREAD_POOL_H

#include <kApi/kApiDef.h>

kBeginHeader

typedef struct xkThreadPoolStruct* kThreadPool;

/* The process's pool, started on first use with one worker per hardware thread. It lives until
 * the process ends and is never destroyed by callers. */
kFx(kThreadPool) kThreadPool_Default(void);
kFx(kSize) kThreadPool_Count(kThreadPool pool);    /* workers; 0 for null */

kEndHeader

#endif
