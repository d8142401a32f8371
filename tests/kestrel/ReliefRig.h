/* A tool of one of the Relief adapter modules loaded through the host, with its tool information
 * (described once per program: kestrel writes its description only the first time), its
 * configuration, frames, recorded outputs, the platform log and the element trace. Shared by the
 * kestrel and osprey tests. */
#ifndef RELIEF_RIG_H
#define RELIEF_RIG_H

#include <QdkHost.h>

#include <Qdk/QdkDriver.h>
#include <Relief/QdkReliefIO.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ReliefTest
{
/* The module QDK_TOOL_MODULE, loaded once per program, its tool type and module record. */
const QdkHost::ToolType& Type();
const QdkHost::Module& Module();
/* The type's information from the program's first description. */
QdkToolInfo Info();
/* The class static of the tool class: the slot of the class element. */
QdkReliefIO* ClassSlot();

/* Platform log lines written while a capture lives. */
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<std::string>& Lines() const;
    void Clear();
};

/* The element trace while a scope lives, cleared at its start. */
class TraceScope
{
public:
    TraceScope();
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
    /* The entries so far; Take also clears them. */
    std::vector<std::string> Entries() const;
    std::vector<std::string> Take();
};

struct Surface
{
    kSize columns = 0;
    kSize rows = 0;
    std::vector<k16s> heights;
    std::vector<k8u> intensity;   /* empty: none */
    kPoint3d64f scale{1.0, 1.0, 1.0};
    kPoint3d64f offset{0.0, 0.0, 0.0};

    k16s At(kSize c, kSize r) const { return heights[r * columns + c]; }
};

Surface MakeSurface(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset,
                    const std::function<k16s(kSize, kSize)>& raw,
                    const std::function<k8u(kSize, kSize)>& intensity = nullptr);

struct SentSurface
{
    k32s index = -1;
    Surface surface;
    bool hasIntensity = false;
};

struct Result
{
    k32s index;
    k64f value;
    k32s decision;
};

struct Anchor
{
    k32s kind;
    bool hasValue;
    k64f value;
};

class Frame
{
public:
    Frame(QdkToolInput input, QdkToolOutput output, kStatus status) : _input(input), _output(output), status(status) {}
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    std::vector<Result> Results() const;
    std::vector<SentSurface> Surfaces() const;

private:
    QdkToolInput _input;
    QdkToolOutput _output;

public:
    const kStatus status;
};

class Rig
{
public:
    /* A tool of the program's information over a sensor whose source 0 has range's grid, with a
     * new configuration whose measurements and data outputs are all enabled. */
    explicit Rig(const Surface& range);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    QdkTool Tool() const { return _tool; }
    QdkToolCfg Config() const { return _config; }
    /* The instance's element, behind the tool base. */
    QdkReliefIO Element() const;

    QdkParam Param(const std::string& key) const;
    /* Each setter updates the configuration after it and returns the update's status. */
    kStatus SetBool(const std::string& key, bool value);
    kStatus SetInt(const std::string& key, k32s value);
    kStatus SetFloat(const std::string& key, k64f value);
    kStatus Update();

    /* Runs a frame (no data input when data is null). */
    std::unique_ptr<Frame> Run(const Surface* data, const std::vector<Anchor>& anchors = {});

private:
    QdkSensorInfo _sensor = kNULL;
    QdkTool _tool = kNULL;
    QdkToolCfg _config = kNULL;
};

/* Every declared parameter key, in declaration order. */
std::vector<std::string> ParamKeys(QdkToolInfo info);
}

#endif
