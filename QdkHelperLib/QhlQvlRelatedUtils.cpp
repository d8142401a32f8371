// Fills the vision library's anchor, region, surface and profile types from tool inputs and
// messages. Surfaces and profiles are built the same way: the arguments are checked, the old
// layers are released, and each message array goes through one helper that shares or clones it
// into a new layer. Reading a profile sets its grid first and then hands over to the appending
// function, so both paths add layers by the same code. The local helpers report failures as status
// codes, which the public functions turn into exceptions.
#define QO_SOURCE_PATH "QdkHelperLib/QhlQvlRelatedUtils"

#include <QdkHelperLib/QhlQvlRelatedUtils.h>
#include <Qdk/QdkToolInput.h>
#include <Qo/QoException.h>
#include <Qo/QoObject.h>
#include <Qv/QvProfileMsg.h>
#include <Qv/QvSurfaceMsg.h>

namespace
{
// Empties the list, first layer first.
void ReleaseLayers(std::vector<Qo::Object<void*>>& layers)
{
    for (Qo::Object<void*>& layer : layers)
    {
        // clear() alone would leave the order of destruction to the vector, so the handles are
        // emptied one by one first.
        layer.Reset();
    }
    layers.clear();
}

// Shares or clones one message array into a new layer; a missing array gives an empty layer.
// Returns the clone's status; nothing is appended when the clone fails.
kStatus AppendArray(std::vector<Qo::Object<void*>>& layers, kObject array, int copy, kAlloc allocator)
{
    if (array == nullptr)
    {
        // The empty handle holds the place, so a surface's intensity stays at index 1 even when
        // its heights are missing.
        layers.emplace_back();
        return kOK;
    }
    if (copy == 0)
    {
        layers.push_back(Qo::Object<void*>::Share(array));
        return kOK;
    }
    // The clone stays in a local handle until it has succeeded.
    Qo::Object<void*> clone;
    const kStatus status = xkObject_CloneImpl(clone.Ref(), array, allocator, allocator);
    if (status != kOK)
    {
        return status;
    }
    layers.push_back(std::move(clone));
    return kOK;
}

// The checks common to both profile functions; the status to throw, or kOK.
kStatus CheckProfile(void* tool, void* profileMsg, const Qvl::Profile* profile)
{
    if (tool == nullptr || profileMsg == nullptr || profile == nullptr)
    {
        return kERROR_PARAMETER;
    }
    if (QvProfileMsg_PointCount(profileMsg) == 0)
    {
        return kERROR_PARAMETER;
    }
    const kType type = QvProfileMsg_PointType(profileMsg);
    if (type != kTypeOf(kPoint16s) && type != kTypeOf(k16s))
    {
        return kERROR_FORMAT;
    }
    return kOK;
}
}

void QhlSetQvlAnchor(void* toolInput, Qvl::Anchor* anchor)
{
    // A null tool input would go straight into the framework's calls.
    if (anchor == nullptr || toolInput == nullptr)
    {
        QoThrow(kERROR_PARAMETER);
    }

    // The position in this array is the anchor index asked of the framework, so index 3 fills
    // zAngle; another order would swap inputs.
    double* const fields[4] = {&anchor->x, &anchor->y, &anchor->z, &anchor->zAngle};
    for (k32s i = 0; i < 4; ++i)
    {
        *fields[i] = QdkToolInput_IsAnchorSet(toolInput, i) ? QdkToolInput_AnchorValue(toolInput, i)
                                                            : Qvl::GetNull<double>();
    }
}

void QhlRegionToQvlRegion(const QdkRegion3d64f* region, Qvl::Region3d<double>* out)
{
    if (region == nullptr || out == nullptr)
    {
        QoThrow(kERROR_PARAMETER);
    }

    out->x = region->x;
    out->y = region->y;
    out->width = region->width;
    out->height = region->length;
    out->zAngle = region->zAngle;
    out->z = region->z;
    out->depth = region->height;
}

void QhlGetQvlSurfaceFromMsg(void* tool, void* surfaceMsg, Qvl::Surface* surface, int copy, void* allocator)
{
    if (tool == nullptr || surfaceMsg == nullptr || surface == nullptr)
    {
        QoThrow(kERROR_PARAMETER);
    }

    // From here on the old layers are gone: a later throw leaves the surface with only the new
    // layers added so far.
    ReleaseLayers(surface->layers);
    surface->scale = QvSurfaceMsg_Scale(surfaceMsg);
    surface->offset = QvSurfaceMsg_OffsetWithRef(surfaceMsg);

    const bool hasIntensity = QvSurfaceMsg_HasIntensity(surfaceMsg) != kFALSE;
    QoTest(AppendArray(surface->layers, QvSurfaceMsg_PointsArray(surfaceMsg), copy, allocator));
    if (hasIntensity)
    {
        QoTest(AppendArray(surface->layers, QvSurfaceMsg_IntensityArray(surfaceMsg), copy, allocator));
    }
}

void QhlGetQvlProfileFromMsg(void* tool, void* profileMsg, Qvl::Profile* profile, int copy, void* allocator)
{
    // The append below checks again, but checking here, before the old layers are dropped, leaves
    // the profile unchanged when the message is refused.
    QoTest(CheckProfile(tool, profileMsg, profile));

    ReleaseLayers(profile->layers);
    const kPoint3d64f offset = QvProfileMsg_Offset(profileMsg);
    const kPoint3d64f scale = QvProfileMsg_Scale(profileMsg);
    // The profile's second axis is the message's z; the message's y is not carried over.
    profile->offset = kPoint64f{offset.x, offset.z};
    profile->scale = kPoint64f{scale.x, scale.z};

    QhlAppendMsgToQvlProfile(tool, profileMsg, profile, copy, allocator);
}

void QhlAppendMsgToQvlProfile(void* tool, void* profileMsg, Qvl::Profile* profile, int copy, void* allocator)
{
    QoTest(CheckProfile(tool, profileMsg, profile));

    // Exact equality: the layers of one profile must share one grid.
    const kPoint3d64f offset = QvProfileMsg_Offset(profileMsg);
    const kPoint3d64f scale = QvProfileMsg_Scale(profileMsg);
    // The test comes before both appends, so a mismatch leaves the layers as they were.
    if (profile->offset.x != offset.x || profile->offset.y != offset.z || profile->scale.x != scale.x ||
        profile->scale.y != scale.z)
    {
        QoThrow(kERROR_PARAMETER);
    }

    QoTest(AppendArray(profile->layers, QvProfileMsg_PointsArray(profileMsg), copy, allocator));
    if (QvProfileMsg_HasIntensity(profileMsg))
    {
        QoTest(AppendArray(profile->layers, QvProfileMsg_IntensityArray(profileMsg), copy, allocator));
    }
}
