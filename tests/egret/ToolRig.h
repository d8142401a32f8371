/* A tool of one module loaded through the host (heron first), over the shared host rig. Shared by
 * the egret and petrel tests; QDK_TOOL_MODULE is the module under test. */
#ifndef TOOL_RIG_H
#define TOOL_RIG_H

#include "rig/ToolRig.h"

namespace ToolTest
{
using QdkTestRig::Anchor;
using QdkTestRig::DescribeWithFault;
using QdkTestRig::FeatureInput;
using QdkTestRig::Frame;
using QdkTestRig::MakeSurface;
using QdkTestRig::OutputLines;
using QdkTestRig::ParamLine;
using QdkTestRig::ParamLines;
using QdkTestRig::Result;
using QdkTestRig::SentSurface;
using QdkTestRig::Surface;
using QdkTestRig::WithFault;

/* heron and the module at `modulePath`, loaded once per program (the first path given wins). */
inline const QdkHost::ModuleSet& LoadModules(const std::string& modulePath)
{
    return QdkTestRig::LoadModules({QDK_HERON_MODULE, modulePath});
}

/* A tool type of those modules. */
inline const QdkHost::ToolType& LoadType(const std::string& modulePath, const std::string& typeName)
{
    return QdkTestRig::LoadType({QDK_HERON_MODULE, modulePath}, typeName);
}

/* The loaded module of that name, or null. */
inline const QdkHost::Module* FindModule(const std::string& modulePath, const std::string& name)
{
    return QdkTestRig::FindModule({QDK_HERON_MODULE, modulePath}, name);
}

class Rig : public QdkTestRig::Rig
{
public:
    /* `alloc` is the tool's allocator (null: the default). */
    Rig(const QdkHost::ToolType& type, const Surface& range, kAlloc alloc = kNULL) : QdkTestRig::Rig(type, range, alloc) {}

    /* Starts again when already started. */
    void Start()
    {
        if (Started()) QdkDriver_Stop(Tool());
        QdkTestRig::Rig::Start();
    }

    std::unique_ptr<Frame> Run(const Surface* data, const std::vector<Anchor>& anchors = {},
                               const std::vector<FeatureInput>& features = {})
    {
        QdkTestRig::Inputs inputs;
        if (data) inputs.surfaces.push_back(QdkTestRig::InputOf(*data));
        inputs.anchors = anchors;
        inputs.features = features;
        return QdkTestRig::Rig::Run(inputs);
    }

    /* Runs a frame whose processing meets the fault point `call` failing its nth pass. */
    std::unique_ptr<Frame> RunWithFault(const Surface* data, const char* call, k64u nth, kStatus status)
    {
        QdkTestRig::Inputs inputs;
        if (data) inputs.surfaces.push_back(QdkTestRig::InputOf(*data));
        inputs.fault = QdkTestRig::FaultPoint{call, nth, status};
        return QdkTestRig::Rig::Run(inputs);
    }
};
}

#endif
