/* Graphics: point sets, line sets, planes and labels, gathered in a graphic. */
#include "QdkImpl.h"

namespace
{
// Builds point sets, line sets, planes and labels, and gathers them in a graphic that owns them.
// Each item is a C++ record wrapped by xobj::Make under its own kType; the public functions turn a
// handle back into its record through a typed lookup and treat null as a bad handle. Items are
// made first, then handed to a graphic, which takes over the caller's reference. Setters report
// kERROR_PARAMETER for a bad handle, while getters fall back to zero, null or an empty string.
struct Graphic : xobj::Impl
{
    std::vector<kObject> pointSets, lineSets, planes, labels;   /* one reference each */
    ~Graphic() override
    {
        // The graphic holds the reference that each Add call handed over, so it releases every
        // entry here; an item that was added twice is released twice and needs two references.
        for (auto* list : {&pointSets, &lineSets, &planes, &labels})
        {
            for (kObject o : *list) kObject_Destroy(o);
        }
    }
};

// One record for both point sets and line sets. The kType given to xobj::Make tells them apart, so
// PS and LS read the same layout under different types.
struct Points : xobj::Impl
{
    k32f size = 0;        /* point size or line width */
    k32s shape = 0;
    k32u colour = 0;
    std::vector<kPoint3d32f> points;
};

struct Plane : xobj::Impl
{
    kPoint3d32f normal = {0, 0, 0};
    k32f distance = 0;
};

struct Label : xobj::Impl
{
    std::string text;
    kPoint3d64f position = {0, 0, 0};
};

// The static holder is ready by the first call, so the type does not depend on the order in which
// source files initialise their globals.
kType PointSetType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkGraphicPointSet"); });
}
kType LineSetType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkGraphicLineSet"); });
}
kType PlaneType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkGraphicPlane"); });
}
kType LabelType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkGraphicLabel"); });
}

// Every access to a record goes through these five lookups, each pairing a handle with one type;
// test the result for null before use.
Graphic* G(QdkGraphic g) { return xobj::Get<Graphic>(g, xqdk::GraphicType()); }
Points* PS(QdkGraphicPointSet s) { return xobj::Get<Points>(s, PointSetType()); }
Points* LS(QdkGraphicLineSet s) { return xobj::Get<Points>(s, LineSetType()); }
Plane* PL(QdkGraphicPlane p) { return xobj::Get<Plane>(p, PlaneType()); }
Label* LB(QdkGraphicLabel l) { return xobj::Get<Label>(l, LabelType()); }

// The pointer to member picks which of the four vectors to fill. On kOK the caller's reference now
// belongs to the graphic, since no kObject_Share is made; on any error the caller still holds it.
kStatus AddTo(QdkGraphic graphic, std::vector<kObject> Graphic::*list, kObject item, kType type)
{
    Graphic* g = G(graphic);
    // The type check keeps each vector to one kind of item, which lets the At functions return an
    // entry as that handle type without checking again.
    if (!g || !xobj::Is(item, type)) return kERROR_PARAMETER;
    try
    {
        (g->*list).push_back(item);
    }
    catch (...)
    {
        return kERROR_MEMORY;
    }
    return kOK;
}

// Returns a borrowed handle: no reference is added, so it is valid only as long as the graphic or
// another holder keeps the item. With 2 entries, index 1 gives the second and index 2 gives null.
kObject At(QdkGraphic graphic, std::vector<kObject> Graphic::*list, kSize index)
{
    Graphic* g = G(graphic);
    return g && index < (g->*list).size() ? (g->*list)[index] : nullptr;
}

kSize CountOf(QdkGraphic graphic, std::vector<kObject> Graphic::*list)
{
    Graphic* g = G(graphic);
    return g ? (g->*list).size() : 0;
}

// Shared constructor for point and line sets. It copies the caller's array, so that array can be
// freed once the call returns.
kStatus NewPoints(kObject* out, kType type, k32f size, k32s shape, k32u colour, const kPoint3d32f* points, kSize count, kAlloc alloc)
{
    // A null array is accepted when count is 0 and gives an empty set; null with count 3 is
    // refused before anything is allocated.
    if (!out || (!points && count > 0)) return kERROR_PARAMETER;
    Points* p = new (std::nothrow) Points();
    if (!p) return kERROR_MEMORY;
    p->size = size;
    p->shape = shape;
    p->colour = colour;
    try
    {
        if (count > 0) p->points.assign(points, points + count);
    }
    catch (...)
    {
        // Until xobj::Make is reached nothing else knows the record, so it has to be deleted here.
        delete p;
        return kERROR_MEMORY;
    }
    return xobj::Make(out, type, alloc, p);
}
}

namespace xqdk
{
kType GraphicType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkGraphic"); });
}
}

kFx(kStatus) QdkGraphic_Construct(QdkGraphic* graphic, kAlloc alloc)
{
    kFAULT_POINT("QdkGraphic_Construct");
    if (!graphic) return kERROR_PARAMETER;
    return xobj::Make(graphic, xqdk::GraphicType(), alloc, new (std::nothrow) Graphic());
}

kFx(kStatus) QdkGraphic_AddPointSet(QdkGraphic graphic, QdkGraphicPointSet pointSet)
{
    kFAULT_POINT("QdkGraphic_AddPointSet");
    return AddTo(graphic, &Graphic::pointSets, pointSet, PointSetType());
}

kFx(kStatus) QdkGraphic_AddLineSet(QdkGraphic graphic, QdkGraphicLineSet lineSet)
{
    kFAULT_POINT("QdkGraphic_AddLineSet");
    return AddTo(graphic, &Graphic::lineSets, lineSet, LineSetType());
}

kFx(kStatus) QdkGraphic_AddPlane(QdkGraphic graphic, QdkGraphicPlane plane)
{
    kFAULT_POINT("QdkGraphic_AddPlane");
    return AddTo(graphic, &Graphic::planes, plane, PlaneType());
}

kFx(kStatus) QdkGraphic_AddLabel(QdkGraphic graphic, QdkGraphicLabel label)
{
    kFAULT_POINT("QdkGraphic_AddLabel");
    return AddTo(graphic, &Graphic::labels, label, LabelType());
}

kFx(kSize) QdkGraphic_PointSetCount(QdkGraphic graphic) { return CountOf(graphic, &Graphic::pointSets); }
kFx(QdkGraphicPointSet) QdkGraphic_PointSetAt(QdkGraphic graphic, kSize index) { return At(graphic, &Graphic::pointSets, index); }
kFx(kSize) QdkGraphic_LineSetCount(QdkGraphic graphic) { return CountOf(graphic, &Graphic::lineSets); }
kFx(QdkGraphicLineSet) QdkGraphic_LineSetAt(QdkGraphic graphic, kSize index) { return At(graphic, &Graphic::lineSets, index); }
kFx(kSize) QdkGraphic_PlaneCount(QdkGraphic graphic) { return CountOf(graphic, &Graphic::planes); }
kFx(QdkGraphicPlane) QdkGraphic_PlaneAt(QdkGraphic graphic, kSize index) { return At(graphic, &Graphic::planes, index); }
kFx(kSize) QdkGraphic_LabelCount(QdkGraphic graphic) { return CountOf(graphic, &Graphic::labels); }
kFx(QdkGraphicLabel) QdkGraphic_LabelAt(QdkGraphic graphic, kSize index) { return At(graphic, &Graphic::labels, index); }

kFx(kStatus) QdkGraphicPointSet_Construct(QdkGraphicPointSet* pointSet, k32f size, k32s shape, k32u colour,
                                          const kPoint3d32f* points, kSize count, kAlloc alloc)
{
    kFAULT_POINT("QdkGraphicPointSet_Construct");
    return NewPoints(pointSet, PointSetType(), size, shape, colour, points, count, alloc);
}

kFx(k32f) QdkGraphicPointSet_Size(QdkGraphicPointSet pointSet) { Points* p = PS(pointSet); return p ? p->size : 0; }
kFx(k32s) QdkGraphicPointSet_Shape(QdkGraphicPointSet pointSet) { Points* p = PS(pointSet); return p ? p->shape : 0; }
kFx(k32u) QdkGraphicPointSet_Colour(QdkGraphicPointSet pointSet) { Points* p = PS(pointSet); return p ? p->colour : 0; }
kFx(kSize) QdkGraphicPointSet_Count(QdkGraphicPointSet pointSet) { Points* p = PS(pointSet); return p ? p->points.size() : 0; }

// The array stays inside the set and is not changed after construction, so the pointer holds for
// the life of the set. An empty set gives null, as a bad handle does.
kFx(const kPoint3d32f*) QdkGraphicPointSet_Points(QdkGraphicPointSet pointSet)
{
    Points* p = PS(pointSet);
    return p && !p->points.empty() ? p->points.data() : nullptr;
}

// The width goes into the size field of Points; the shape is fixed at 0.
kFx(kStatus) QdkGraphicLineSet_Construct(QdkGraphicLineSet* lineSet, k32f width, k32u colour,
                                         const kPoint3d32f* points, kSize count, kAlloc alloc)
{
    kFAULT_POINT("QdkGraphicLineSet_Construct");
    return NewPoints(lineSet, LineSetType(), width, 0, colour, points, count, alloc);
}

kFx(k32f) QdkGraphicLineSet_Width(QdkGraphicLineSet lineSet) { Points* p = LS(lineSet); return p ? p->size : 0; }
kFx(k32u) QdkGraphicLineSet_Colour(QdkGraphicLineSet lineSet) { Points* p = LS(lineSet); return p ? p->colour : 0; }
kFx(kSize) QdkGraphicLineSet_Count(QdkGraphicLineSet lineSet) { Points* p = LS(lineSet); return p ? p->points.size() : 0; }

kFx(const kPoint3d32f*) QdkGraphicLineSet_Points(QdkGraphicLineSet lineSet)
{
    Points* p = LS(lineSet);
    return p && !p->points.empty() ? p->points.data() : nullptr;
}

kFx(kStatus) QdkGraphicPlane_Construct(QdkGraphicPlane* plane, kAlloc alloc)
{
    kFAULT_POINT("QdkGraphicPlane_Construct");
    if (!plane) return kERROR_PARAMETER;
    return xobj::Make(plane, PlaneType(), alloc, new (std::nothrow) Plane());
}

kFx(kStatus) QdkGraphicPlane_SetNormal(QdkGraphicPlane plane, k32f x, k32f y, k32f z)
{
    kFAULT_POINT("QdkGraphicPlane_SetNormal");
    Plane* p = PL(plane);
    if (!p) return kERROR_PARAMETER;
    p->normal = kPoint3d32f{x, y, z};
    return kOK;
}

kFx(kStatus) QdkGraphicPlane_SetDistance(QdkGraphicPlane plane, k32f distance)
{
    kFAULT_POINT("QdkGraphicPlane_SetDistance");
    Plane* p = PL(plane);
    if (!p) return kERROR_PARAMETER;
    p->distance = distance;
    return kOK;
}

kFx(kPoint3d32f) QdkGraphicPlane_Normal(QdkGraphicPlane plane)
{
    Plane* p = PL(plane);
    return p ? p->normal : kPoint3d32f{0, 0, 0};
}

kFx(k32f) QdkGraphicPlane_Distance(QdkGraphicPlane plane)
{
    Plane* p = PL(plane);
    return p ? p->distance : 0;
}

kFx(kStatus) QdkGraphicLabel_Construct(QdkGraphicLabel* label, kAlloc alloc)
{
    kFAULT_POINT("QdkGraphicLabel_Construct");
    if (!label) return kERROR_PARAMETER;
    return xobj::Make(label, LabelType(), alloc, new (std::nothrow) Label());
}

kFx(kStatus) QdkGraphicLabel_SetText(QdkGraphicLabel label, const kChar* text)
{
    kFAULT_POINT("QdkGraphicLabel_SetText");
    Label* l = LB(label);
    if (!l || !text) return kERROR_PARAMETER;
    // Copies the characters, so the caller's buffer may go; pointers returned earlier by
    // QdkGraphicLabel_Text may become invalid.
    l->text = text;
    return kOK;
}

kFx(kStatus) QdkGraphicLabel_SetPosition(QdkGraphicLabel label, const kPoint3d64f* position)
{
    kFAULT_POINT("QdkGraphicLabel_SetPosition");
    Label* l = LB(label);
    if (!l || !position) return kERROR_PARAMETER;
    l->position = *position;
    return kOK;
}

// Points into the label's own string: use it before the next QdkGraphicLabel_SetText or the
// release of the label. A bad handle gives an empty string, not null.
kFx(const kChar*) QdkGraphicLabel_Text(QdkGraphicLabel label)
{
    Label* l = LB(label);
    return l ? l->text.c_str() : "";
}

kFx(kPoint3d64f) QdkGraphicLabel_Position(QdkGraphicLabel label)
{
    Label* l = LB(label);
    return l ? l->position : kPoint3d64f{0, 0, 0};
}
