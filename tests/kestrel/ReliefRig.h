/* A tool of one of the Relief adapter modules over the shared host rig, with its tool information
 * (described once per program: kestrel writes its description only the first time), the element
 * trace and the class element helpers the kestrel and osprey tests share. */
#ifndef RELIEF_RIG_H
#define RELIEF_RIG_H

#include "rig/ToolRig.h"

#include <Relief/QdkReliefIO.h>

#include <memory>
#include <string>
#include <vector>

namespace ReliefTest
{
using QdkTestRig::Anchor;
using QdkTestRig::Frame;
using QdkTestRig::LogCapture;
using QdkTestRig::MakeSurface;
using QdkTestRig::ParamKeys;
using QdkTestRig::Result;
using QdkTestRig::SentSurface;
using QdkTestRig::Surface;

const kStatus kInjected = -993;

/* The module QDK_TOOL_MODULE, loaded once per program, its tool type and module record. */
const QdkHost::ToolType& Type();
const QdkHost::Module& Module();
/* The type's information from the program's first description. */
QdkToolInfo Info();
/* The class static of the tool class: the slot of the class element. */
QdkReliefIO* ClassSlot();
/* The instance's element, behind the tool base. */
QdkReliefIO ElementOf(QdkTool tool);

/* The type's virtual method at index. */
template <typename Fx>
Fx Method(kSize index)
{
    return reinterpret_cast<Fx>(kType_VMethodAt(Type().type, index));
}

/* Drops the class element, as if the class had never been described. */
void DropClassElement();
/* A fresh description into a new information; returns VDescribe's status. */
kStatus Describe(QdkToolInfo* info);
/* Drops the class element and describes again, which builds a new one. */
void Redescribe();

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

class Rig : public QdkTestRig::Rig
{
public:
    /* A tool of the program's information over a sensor whose source 0 has range's grid, with a
     * new configuration whose measurements and data outputs are all enabled. */
    explicit Rig(const Surface& range);

    QdkReliefIO Element() const { return ElementOf(Tool()); }

    /* Each setter updates the configuration after it and returns the update's status. */
    kStatus SetBool(const std::string& key, bool value);
    kStatus SetInt(const std::string& key, k32s value);
    kStatus SetFloat(const std::string& key, k64f value);
    kStatus Update();

    /* Runs a frame (no data input when data is null). */
    std::unique_ptr<Frame> Run(const Surface* data, const std::vector<Anchor>& anchors = {});

protected:
    void Commit() override { _updated = Update(); }

private:
    kStatus _updated = kOK;
};

/* The centroid x, y, z of the valid cells of a surface and their count, cell by cell. */
std::vector<k64f> Centroid(const Surface& s);
/* The surface with its offset moved by `by`, heights as given. */
Surface Moved(Surface s, kPoint3d64f by);
/* The frame's results are measurements 0, 1, ... with these values, all passing. */
void ExpectResults(const Frame& frame, const std::vector<k64f>& values);
/* The number of 0 x 0 surfaces sent. */
kSize EmptySurfaces(const Frame& frame);
/* The `count` results of a surface without a valid cell: a null centroid (decision 2), a count of 0. */
void ExpectNoValidCell(const Frame& frame, kSize count);

/* A tool whose element cannot be destroyed still releases its base on destruction; the element is
 * left alive and nothing else. */
void ExpectFailingElementReleaseStillReleasesTheBase();
}

#endif
