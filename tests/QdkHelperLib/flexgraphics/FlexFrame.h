/* One frame's inputs for the flexible-region tests, and the drawn sets of a graphic read back. */
#ifndef FLEX_FRAME_H
#define FLEX_FRAME_H

#include "QdkHelperLib/flexregion/FlexTestUtils.h"

#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolInput.h>
#include <Qv/QvProfileMsg.h>
#include <kApi/kArray1.h>
#include <kApi/kArrayList.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace flextest
{
/* The tool's data input (index 0) and the declared extra inputs, with anchors. */
struct Frame
{
    QdkToolInput input = kNULL;
    explicit Frame(const Rig& s) { EXPECT_EQ(QdkToolInput_Construct(&input, s.config, s.alloc), kOK); }
    ~Frame() { kObject_Destroy(input); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    /* The input holds its own reference; the caller's is released. */
    void Add(kSize index, k32s source, kObject message)
    {
        EXPECT_EQ(QdkToolInput_AddItem(input, index, source, message, kNULL, kNULL, kNULL), kOK);
        kObject_Destroy(message);
    }
    void Anchor(k32s kind, k64f value) { EXPECT_EQ(QdkToolInput_SetAnchor(input, kind, kTRUE, kTRUE, value), kOK); }
};

/* A uniform profile message: count heights from `height(i)`. */
inline kObject MakeProfileMessage(kSize count, kPoint3d64f scale, kPoint3d64f offset, const std::function<k16s(kSize)>& height)
{
    kObject message = kNULL;
    EXPECT_EQ(QvProfileMsg_Construct(&message, kTypeOf(k16s), count, kNULL), kOK);
    EXPECT_EQ(QvProfileMsg_SetScale(message, &scale), kOK);
    EXPECT_EQ(QvProfileMsg_SetOffset(message, &offset), kOK);
    k16s* points = static_cast<k16s*>(kArray1_Data(QvProfileMsg_PointsArray(message)));
    for (kSize i = 0; i < count; ++i) points[i] = height(i);
    return message;
}

/* A raw profile message: count (x, z) pairs from `point(i)`. */
inline kObject MakeRawProfileMessage(kSize count, kPoint3d64f scale, kPoint3d64f offset,
                                     const std::function<kPoint16s(kSize)>& point)
{
    kObject message = kNULL;
    EXPECT_EQ(QvProfileMsg_Construct(&message, kTypeOf(kPoint16s), count, kNULL), kOK);
    EXPECT_EQ(QvProfileMsg_SetScale(message, &scale), kOK);
    EXPECT_EQ(QvProfileMsg_SetOffset(message, &offset), kOK);
    kPoint16s* points = static_cast<kPoint16s*>(kArray1_Data(QvProfileMsg_PointsArray(message)));
    for (kSize i = 0; i < count; ++i) points[i] = point(i);
    return message;
}

/* A drawn set as read back from the graphic. */
struct Drawn
{
    double style = 0;          /* point size or line width */
    k32s shape = -1;           /* point sets only */
    k32u colour = 0;
    std::vector<kPoint3d32f> points;
};

inline std::vector<Drawn> PointSets(QdkGraphic graphic)
{
    std::vector<Drawn> sets;
    for (kSize i = 0; i < QdkGraphic_PointSetCount(graphic); ++i)
    {
        QdkGraphicPointSet set = QdkGraphic_PointSetAt(graphic, i);
        Drawn d;
        d.style = QdkGraphicPointSet_Size(set);
        d.shape = QdkGraphicPointSet_Shape(set);
        d.colour = QdkGraphicPointSet_Colour(set);
        const kPoint3d32f* p = QdkGraphicPointSet_Points(set);
        d.points.assign(p, p + QdkGraphicPointSet_Count(set));
        sets.push_back(d);
    }
    return sets;
}

inline std::vector<Drawn> LineSets(QdkGraphic graphic)
{
    std::vector<Drawn> sets;
    for (kSize i = 0; i < QdkGraphic_LineSetCount(graphic); ++i)
    {
        QdkGraphicLineSet set = QdkGraphic_LineSetAt(graphic, i);
        Drawn d;
        d.style = QdkGraphicLineSet_Width(set);
        d.colour = QdkGraphicLineSet_Colour(set);
        const kPoint3d32f* p = QdkGraphicLineSet_Points(set);
        d.points.assign(p, p + QdkGraphicLineSet_Count(set));
        sets.push_back(d);
    }
    return sets;
}

/* Makes the process-wide objects that appear on first use (allocators, the test tool class), so
 * that counts of live objects taken afterwards see only what a test makes itself. */
inline void MakeProcessObjects()
{
    const QdkRegion3d64f range = {-50, -30, -10, 100, 60, 20, 0};
    Rig s({nullptr}, range);
    Frame frame(s);
    kArrayList list = kNULL;
    EXPECT_EQ(kArrayList_Construct(&list, kTypeOf(kPoint3d32f), 1, kNULL), kOK);
    kObject_Destroy(list);
    QdkGraphic graphic = kNULL;
    EXPECT_EQ(QdkGraphic_Construct(&graphic, kNULL), kOK);
    kObject_Destroy(graphic);
}

/* The items of a kPoint3d32f list. */
inline std::vector<kPoint3d32f> ListPoints(kArrayList list)
{
    const kPoint3d32f* p = static_cast<const kPoint3d32f*>(kArrayList_Data(list));
    return std::vector<kPoint3d32f>(p, p + kArrayList_Count(list));
}
}

#endif
