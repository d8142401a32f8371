/* What the frame test module does, set by the test through FrameTest_Control(). */
#ifndef FRAME_TEST_CONTROL_H
#define FRAME_TEST_CONTROL_H

#include <kApi/kApiDef.h>

enum FrameTestThrow
{
    FRAME_TEST_THROW_NONE = 0,
    FRAME_TEST_THROW_QO = 1,         /* Qo::Exception with `throwStatus` */
    FRAME_TEST_THROW_STD = 2,        /* std::runtime_error("frame test failure") */
};

struct FrameTestControl
{
    kStatus dependencyStatus;   /* not 1: the module's second dependency fails with it */
    int dependencyCalls;        /* calls of that dependency's constructor */

    kSize processSendCount;     /* VProcess sends values 10, 11, ... at indices 0, 1, ... */
    int processThrow;           /* then throws this (FrameTestThrow) */
    kStatus throwStatus;
    int fallbackCalls;          /* VProcess's fallback also sends the null value at `processSendCount` */

    int describeThrow;          /* VDescribe throws after setting the type name */
    int startThrow;             /* VStart throws */

    int releaseThrow;           /* the release of the tool's own objects throws */
    int ownReleaseCalls;
    int initCalls;
};

typedef FrameTestControl* (*FrameTestControlFx)(void);

#endif
