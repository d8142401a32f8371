/* Shared pieces of the input, transform and point tests: synthetic surface inputs, a scratch
 * directory for the user and platform files, and a tool class that runs a callback inside a frame. */
#ifndef INPUTS_TEST_UTILS_H
#define INPUTS_TEST_UTILS_H

#include <QdkHelperLib/QhlInputUtils.h>
#include <Qdk/QdkDriver.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace inputstest
{
/* A tool input holding one surface item (source 0) and everything it needs. */
struct SurfaceRig
{
    kObject message = kNULL;
    QdkSensorInfo sensor = kNULL;
    QdkToolInput input = kNULL;
    QdkInputItem item = kNULL;

    /* k16s heights from height(c, r); intensity from intensity(c, r) when given; the data source's
     * measurement range is `range`. */
    SurfaceRig(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset, const QdkRegion3d64f& range,
               const std::function<k16s(kSize, kSize)>& height,
               const std::function<k8u(kSize, kSize)>& intensity = nullptr);
    ~SurfaceRig();
    SurfaceRig(const SurfaceRig&) = delete;
    SurfaceRig& operator=(const SurfaceRig&) = delete;

    QhlInputData Data() const;
};

/* Input data of a grid without an input item behind it (pixel arithmetic only). */
QhlInputData GridData(k32u columns, k32u rows, kPoint3d64f offset, kPoint3d64f scale);

/* A fresh directory used as both the user and the platform root for the life of the object. */
struct ScratchRoots
{
    std::string user;
    std::string platform;

    ScratchRoots();
    ~ScratchRoots();
    /* Writes a file below a root ("user" or "platform" directory). */
    void Write(bool inUser, const std::string& name, const std::string& text) const;
};

/* A tool class whose VProcess runs the callback given to Process. */
struct ProcessTool
{
    QdkTool tool = kNULL;
    ProcessTool();
    ~ProcessTool();
    ProcessTool(const ProcessTool&) = delete;
    ProcessTool& operator=(const ProcessTool&) = delete;

    /* Runs `body` inside VProcess with `input` as the frame. */
    kStatus Process(QdkToolInput input, const std::function<void(QdkTool)>& body);
};
}

#endif
