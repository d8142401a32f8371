/* Runs a function over slices of a range of rows on the worker pool.
 *
 * kParallel_Execute(fx, receiver, context) calls fx(receiver, context, args) once per slice, on
 * the default pool's workers and on the calling thread, which claim slices from one shared
 * counter, and returns when every slice has finished: 1, or the first failing status that a
 * slice returned (slices not yet started are then skipped). Inside fx, kParallelArgs_Begin(args,
 * 0, n) and kParallelArgs_End(args, 0, n) give the half-open part [begin, end) of 0..n-1 that
 * belongs to this slice; the parts of one execution cover every row exactly once, and with more
 * slices than rows some parts are empty. Only dimension 0 is sliced; for any other dimension the
 * whole range 0..n is given. The worker index lies below kThreadPool_Count(kThreadPool_Default()),
 * and no two slices of one execution run at once under the same index; the calling thread has an
 * index of its own. Slices run without any lock of the executor around them. A single slice runs
 * inline on the caller, and so does an Execute called from inside a slice, on that slice's worker
 * index. An exception escaping fx ends that slice with a status: a Qo::Exception's own, 0 for any
 * other. */
#ifndef K_PARALLEL_H
#define K_PARALLEL_H

#include <kApi/kThreadPool.h>

kBeginHeader

typedef struct kParallelArgs kParallelArgs;     /* opaque; valid only during its slice */

typedef kStatus (*kParallelFx)(void* receiver, void* context, kParallelArgs* args);

kFx(kStatus) kParallel_Execute(kParallelFx fx, void* receiver, void* context);

kFx(kSize) kParallelArgs_Begin(const kParallelArgs* args, kSize dimension, kSize count);
kFx(kSize) kParallelArgs_End(const kParallelArgs* args, kSize dimension, kSize count);
kFx(void*) kParallelArgs_Context(const kParallelArgs* args);
kFx(kSize) kParallelArgs_WorkerIndex(const kParallelArgs* args);
kFx(kSize) kParallelArgs_SliceIndex(const kParallelArgs* args);
kFx(kSize) kParallelArgs_SliceCount(const kParallelArgs* args);

/* The number of slices per execution; 0 (the default) means one per worker. For tests. */
kFx(kStatus) kParallel_SetSliceCount(kSize count);
kFx(kSize) kParallel_SliceCount(void);

kEndHeader

#endif
