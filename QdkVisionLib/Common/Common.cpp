// Starts surfaces, and profiles built without a frame, with null scale and offset, appends profile
// layers by index, and empties the layer handles from front to back on destruction.
#define QO_SOURCE_PATH "QdkVisionLib/Common/Common"

#include <QdkVisionLib/Common/Common.h>
#include <Qo/QoException.h>
#include <kApi/kArray1.h>

namespace Qvl
{
namespace
{
void ReleaseLayers(std::vector<Qo::Object<void*>>& layers)
{
    // In order, so the first layer goes first.
    for (Qo::Object<void*>& layer : layers)
    {
        layer.Reset();
    }
    // The handles are already empty here, so clearing the list releases nothing more and the
    // vector's own destruction order does not matter.
    layers.clear();
}
}

Surface::Surface()
    : scale{GetNull<double>(), GetNull<double>(), GetNull<double>()},
      offset{GetNull<double>(), GetNull<double>(), GetNull<double>()}
{
}

Surface::~Surface()
{
    ReleaseLayers(layers);
}

Profile::Profile()
    : scale{GetNull<double>(), GetNull<double>()},
      offset{GetNull<double>(), GetNull<double>()}
{
}

Profile::Profile(kPoint64f offset_, kPoint64f scale_)
    : scale(scale_), offset(offset_)
{
}

Profile::Profile(const kPoint3d64f* offset_, const kPoint3d64f* scale_)
    : scale{scale_->x, scale_->z}, offset{offset_->x, offset_->z}
{
}

Profile::~Profile()
{
    ReleaseLayers(layers);
}

int Profile::AddLayer(Qo::Object<void*> layer)
{
    // The size before the append is the new layer's index: 0 in an empty profile, then 1.
    const int index = (int)layers.size();
    layers.push_back(std::move(layer));
    return index;
}

int Profile::AddLayer(void* type, unsigned int count, void* allocator)
{
    const int index = (int)layers.size();
    layers.emplace_back();
    // A failed construction leaves the slot in the list, empty.
    QoTest(kArray1_Construct(layers.back().Ref(), (kType)type, count, allocator));
    return index;
}
}
