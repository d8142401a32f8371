/* Graphics that the platform draws over a tool's data: point sets, line sets, planes, labels. */
#ifndef QDK_GRAPHIC_H
#define QDK_GRAPHIC_H

#include <Qdk/QdkDef.h>

kBeginHeader

kFx(kStatus) QdkGraphic_Construct(QdkGraphic* graphic, kAlloc alloc);
/* Adding hands the item over: on success the graphic holds the caller's reference and releases
 * it with itself; on failure the caller still owns it. */
kFx(kStatus) QdkGraphic_AddPointSet(QdkGraphic graphic, QdkGraphicPointSet pointSet);
kFx(kStatus) QdkGraphic_AddLineSet(QdkGraphic graphic, QdkGraphicLineSet lineSet);
kFx(kStatus) QdkGraphic_AddPlane(QdkGraphic graphic, QdkGraphicPlane plane);
kFx(kStatus) QdkGraphic_AddLabel(QdkGraphic graphic, QdkGraphicLabel label);
kFx(kSize) QdkGraphic_PointSetCount(QdkGraphic graphic);
kFx(QdkGraphicPointSet) QdkGraphic_PointSetAt(QdkGraphic graphic, kSize index);
kFx(kSize) QdkGraphic_LineSetCount(QdkGraphic graphic);
kFx(QdkGraphicLineSet) QdkGraphic_LineSetAt(QdkGraphic graphic, kSize index);
kFx(kSize) QdkGraphic_PlaneCount(QdkGraphic graphic);
kFx(QdkGraphicPlane) QdkGraphic_PlaneAt(QdkGraphic graphic, kSize index);
kFx(kSize) QdkGraphic_LabelCount(QdkGraphic graphic);
kFx(QdkGraphicLabel) QdkGraphic_LabelAt(QdkGraphic graphic, kSize index);

/* Points are copied; a null point array is allowed only with count 0. Colours are ARGB. */
kFx(kStatus) QdkGraphicPointSet_Construct(QdkGraphicPointSet* pointSet, k32f size, k32s shape, k32u colour,
                                          const kPoint3d32f* points, kSize count, kAlloc alloc);
kFx(k32f) QdkGraphicPointSet_Size(QdkGraphicPointSet pointSet);
kFx(k32s) QdkGraphicPointSet_Shape(QdkGraphicPointSet pointSet);
kFx(k32u) QdkGraphicPointSet_Colour(QdkGraphicPointSet pointSet);
kFx(kSize) QdkGraphicPointSet_Count(QdkGraphicPointSet pointSet);
kFx(const kPoint3d32f*) QdkGraphicPointSet_Points(QdkGraphicPointSet pointSet);

/* A polyline through its points in order. */
kFx(kStatus) QdkGraphicLineSet_Construct(QdkGraphicLineSet* lineSet, k32f width, k32u colour,
                                         const kPoint3d32f* points, kSize count, kAlloc alloc);
kFx(k32f) QdkGraphicLineSet_Width(QdkGraphicLineSet lineSet);
kFx(k32u) QdkGraphicLineSet_Colour(QdkGraphicLineSet lineSet);
kFx(kSize) QdkGraphicLineSet_Count(QdkGraphicLineSet lineSet);
kFx(const kPoint3d32f*) QdkGraphicLineSet_Points(QdkGraphicLineSet lineSet);

kFx(kStatus) QdkGraphicPlane_Construct(QdkGraphicPlane* plane, kAlloc alloc);
kFx(kStatus) QdkGraphicPlane_SetNormal(QdkGraphicPlane plane, k32f x, k32f y, k32f z);
kFx(kStatus) QdkGraphicPlane_SetDistance(QdkGraphicPlane plane, k32f distance);
kFx(kPoint3d32f) QdkGraphicPlane_Normal(QdkGraphicPlane plane);
kFx(k32f) QdkGraphicPlane_Distance(QdkGraphicPlane plane);

kFx(kStatus) QdkGraphicLabel_Construct(QdkGraphicLabel* label, kAlloc alloc);
kFx(kStatus) QdkGraphicLabel_SetText(QdkGraphicLabel label, const kChar* text);
kFx(kStatus) QdkGraphicLabel_SetPosition(QdkGraphicLabel label, const kPoint3d64f* position);
kFx(const kChar*) QdkGraphicLabel_Text(QdkGraphicLabel label);       /* "" for null */
kFx(kPoint3d64f) QdkGraphicLabel_Position(QdkGraphicLabel label);

kEndHeader

#endif
