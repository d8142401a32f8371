/* Measurement values and values with a rendering, through the recording output: what is sent,
 * whether a rendering is set, and who holds the graphic afterwards. */
#include "OutputsRig.h"

#include <QdkHelperLib/QhlOutputUtils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace outtest;

namespace
{
// Both 2.5 and -DBL_MAX pass through the senders unchanged, so the tests compare sent values
// exactly and need no tolerance.
const double V = 2.5;
// Marks a missing value. A sender given it, or told that the value is not valid, normally records
// it with decision 2; QhlOutputValueAndLine differs by sending 0.0 when the value is not valid.
const double NUL = -DBL_MAX;
// Spans x from 0 to 10 and y from 0 to 20. Guide line ends are taken from it: a type 1 line at
// value 4 runs from (4, 0) to (4, 20).
const QdkRegion3d64f kRegion = {0, 0, 0, 10, 20, 5, 0};
// Three different coordinates, so a swapped axis shows up in the marker and circle checks.
const kPoint3d64f kPoint = {1, 2, 3};

// Selects the sender that a table row exercises. A new entry needs a case in Name and in Call, and
// a place in CallerGraphic if the sender takes a graphic from its caller.
enum class Fn
{
    Value,
    ValueWithConfigCheck,
    AndGraphics,
    AndLine,
    AndPoint,
    AndPointAdvanced,
    AndCircle,
    AndPoints,
    AndPlane,
    AndRotatedRect,
    AndLabel,
};

// Used for the failure trace alone, so a wrong string misleads the reader of a failed run but
// changes no check.
const char* Name(Fn fn)
{
    switch (fn)
    {
    case Fn::Value: return "QhlOutputValue";
    case Fn::ValueWithConfigCheck: return "QhlOutputValueWithConfigCheck";
    case Fn::AndGraphics: return "QhlOutputValueAndGraphics";
    case Fn::AndLine: return "QhlOutputValueAndLine";
    case Fn::AndPoint: return "QhlOutputValueAndPoint";
    case Fn::AndPointAdvanced: return "QhlOutputValueAndPointAdvanced";
    case Fn::AndCircle: return "QhlOutputValueAndCircle";
    case Fn::AndPoints: return "QhlOutputValueAndPoints";
    case Fn::AndPlane: return "QhlOutputValueAndPlane";
    case Fn::AndRotatedRect: return "QhlOutputValueAndRotatedRect";
    case Fn::AndLabel: return "QhlOutputValueAndLabel";
    }
    return "?";
}

// Must agree with the holder column. Rows that expect Caller, Output or Both read the reference
// count of the graphic created on this answer, and would get kNULL if the sender were left out
// here.
bool CallerGraphic(Fn fn)
{
    return fn == Fn::AndGraphics || fn == Fn::AndLine || fn == Fn::AndPoint || fn == Fn::AndPointAdvanced || fn == Fn::AndCircle;
}

/* Who holds the graphic after the call. */
enum class Holder
{
    NoGraphic,     /* a plain value sender */
    Caller,        /* the caller's one reference; no rendering of it */
    Output,        /* the output's rendering, the caller's reference gone */
    Both,          /* the output's rendering and the caller's reference */
    Own,           /* the function's own graphic is the output's rendering */
    Released,      /* the function's own graphic is gone, no rendering */
};

const char* Name(Holder h)
{
    switch (h)
    {
    case Holder::NoGraphic: return "-";
    case Holder::Caller: return "caller";
    case Holder::Output: return "output";
    case Holder::Both: return "both";
    case Holder::Own: return "own->output";
    case Holder::Released: return "own released";
    }
    return "?";
}

// One row of the table, filled by position, so a new field belongs at the end with a default or
// every row has to change. The last four fields may be left out.
struct Case
{
    Fn fn;
    const char* what;
    // Rows use 1, the measurement whose enabled flag the row sets, or -1 for a value that goes to
    // no measurement.
    int index;
    double value;
    // Not passed on for AndPoints and AndPlane. AndPoints judges by the value instead: 0.0 and
    // -1.5 both go out as NUL with decision 2. AndPlane sends -1.5 as it is, with decision 0.
    int valid;
    // Applies to measurement 1 alone. It separates senders that check the configuration from those
    // that do not: when false, QhlOutputValue still sends 2.5, while QhlOutputValueWithConfigCheck
    // sends nothing and returns kOK.
    bool enabled;
    kStatus status;
    // Independent of status, because the senders differ in order. AndGraphics and AndRotatedRect
    // send the result before setting the rendering, so a failing QdkToolOutput_SetRendering gives
    // E with a result recorded. AndPoint, AndPoints and AndLabel set the rendering first, and the
    // same fault leaves nothing sent.
    bool sent;            /* one result recorded */
    // Read only when sent is true, like the decision; rows without a result carry 0 in both.
    double sentValue;
    // 0 goes with a value sent as valid, 2 with one sent as missing or not valid.
    int decision;
    // Also decides the cleanup: the test destroys the graphic for Caller and Both. A wrong entry
    // here therefore either leaks a reference or releases one that the output owns.
    Holder holder;
    int drawn;            /* point sets + line sets + labels in the graphic held afterwards; -1 unchecked */
    // With type 1, AndPoint draws two line sets. With type 6, an angle, a null value leaves one;
    // for 30 degrees the arc is the third line set, so failing the third call leaves two drawn.
    int type = 1;         /* measurement type for the guide lines */
    const char* fault = nullptr;   /* a platform call made to fail */
    // Counted from 1, and just that call fails. AndCircle adds three line sets: failing the first
    // still leaves 2 drawn, because the later two go through.
    k64u nth = 1;
};

// Rows with a fault expect this status back, except the AndCircle row whose guide line fails: that
// sender carries on, sends its value and returns kOK.
const kStatus E = kERROR_IO;   /* the injected failure */

// clang-format off
const Case kCases[] = {
    // fn                      what              idx  value valid enabled status  sent  value  dec holder           drawn
    {Fn::Value,                "index -1",        -1, V,    1, true,  kOK,  false, 0,     0, Holder::NoGraphic, -1},
    {Fn::Value,                "valid",            1, V,    1, true,  kOK,  true,  V,     0, Holder::NoGraphic, -1},
    {Fn::Value,                "not valid",        1, V,    0, true,  kOK,  true,  NUL,   2, Holder::NoGraphic, -1},
    {Fn::Value,                "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::NoGraphic, -1},
    {Fn::Value,                "disabled",         1, V,    1, false, kOK,  true,  V,     0, Holder::NoGraphic, -1},

    {Fn::ValueWithConfigCheck, "index -1",        -1, V,    1, true,  kOK,  false, 0,     0, Holder::NoGraphic, -1},
    {Fn::ValueWithConfigCheck, "valid",            1, V,    1, true,  kOK,  true,  V,     0, Holder::NoGraphic, -1},
    {Fn::ValueWithConfigCheck, "not valid",        1, V,    0, true,  kOK,  true,  NUL,   2, Holder::NoGraphic, -1},
    {Fn::ValueWithConfigCheck, "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::NoGraphic, -1},
    {Fn::ValueWithConfigCheck, "disabled",         1, V,    1, false, kOK,  false, 0,     0, Holder::NoGraphic, -1},

    // The caller keeps its reference whatever happens; -1 is refused.
    {Fn::AndGraphics,          "index -1",        -1, V,    1, true,  kERROR_PARAMETER, false, 0, 0, Holder::Caller, 0},
    {Fn::AndGraphics,          "valid",            1, V,    1, true,  kOK,  true,  V,     0, Holder::Both,     0},
    {Fn::AndGraphics,          "not valid",        1, V,    0, true,  kOK,  true,  NUL,   2, Holder::Both,     0},
    {Fn::AndGraphics,          "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::Both,     0},
    {Fn::AndGraphics,          "disabled",         1, V,    1, false, kOK,  false, 0,     0, Holder::Caller,   0},

    // Draws into the caller's graphic and never hands it over; a null value is not sent as valid.
    {Fn::AndLine,              "index -1",        -1, V,    1, true,  kOK,  false, 0,     0, Holder::Caller,   0},
    {Fn::AndLine,              "valid",            1, V,    1, true,  kOK,  true,  V,     0, Holder::Caller,   1},
    {Fn::AndLine,              "not valid",        1, V,    0, true,  kOK,  true,  0.0,   2, Holder::Caller,   0},
    {Fn::AndLine,              "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::Caller,   0},
    {Fn::AndLine,              "disabled",         1, V,    1, false, kOK,  true,  V,     0, Holder::Caller,   1},

    // Hands the caller's graphic over (guide lines of type 1: two segments).
    {Fn::AndPoint,             "index -1",        -1, V,    1, true,  kOK,  false, 0,     0, Holder::Caller,   0},
    {Fn::AndPoint,             "valid",            1, V,    1, true,  kOK,  true,  V,     0, Holder::Output,   2},
    {Fn::AndPoint,             "not valid",        1, V,    0, true,  kOK,  true,  NUL,   2, Holder::Output,   0},
    {Fn::AndPoint,             "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::Output,   2},
    {Fn::AndPoint,             "disabled",         1, V,    1, false, kOK,  true,  V,     0, Holder::Output,   2},
    {Fn::AndPoint,             "null angle",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::Output,   1, 6},

    {Fn::AndPointAdvanced,     "index -1",        -1, V,    1, true,  kOK,  false, 0,     0, Holder::Caller,   0},
    {Fn::AndPointAdvanced,     "valid",            1, V,    1, true,  kOK,  true,  V,     0, Holder::Output,   3},
    {Fn::AndPointAdvanced,     "not valid",        1, V,    0, true,  kOK,  true,  NUL,   2, Holder::Output,   0},
    {Fn::AndPointAdvanced,     "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::Output,   3},
    {Fn::AndPointAdvanced,     "disabled",         1, V,    1, false, kOK,  true,  V,     0, Holder::Output,   3},

    {Fn::AndCircle,            "index -1",        -1, V,    1, true,  kOK,  false, 0,     0, Holder::Caller,   0},
    {Fn::AndCircle,            "valid",            1, V,    1, true,  kOK,  true,  V,     0, Holder::Output,   3},
    {Fn::AndCircle,            "not valid",        1, V,    0, true,  kOK,  true,  NUL,   2, Holder::Output,   0},
    {Fn::AndCircle,            "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::Output,   3},
    {Fn::AndCircle,            "disabled",         1, V,    1, false, kOK,  true,  V,     0, Holder::Output,   3},

    // Own graphic of one point list and one line list; only a value above 0 counts as valid.
    {Fn::AndPoints,            "index -1",        -1, V,    1, true,  kOK,  false, 0,     0, Holder::Released, -1},
    {Fn::AndPoints,            "value > 0",        1, V,    1, true,  kOK,  true,  V,     0, Holder::Own,      2},
    {Fn::AndPoints,            "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::Own,      2},
    {Fn::AndPoints,            "zero",             1, 0.0,  1, true,  kOK,  true,  NUL,   2, Holder::Own,      2},
    {Fn::AndPoints,            "negative",         1, -1.5, 1, true,  kOK,  true,  NUL,   2, Holder::Own,      2},
    {Fn::AndPoints,            "disabled",         1, V,    1, false, kOK,  true,  V,     0, Holder::Own,      2},

    // Own graphic; no valid argument; a null value goes out as missing.
    {Fn::AndPlane,             "index -1",        -1, V,    1, true,  kOK,  false, 0,     0, Holder::Released, -1},
    {Fn::AndPlane,             "value",            1, V,    1, true,  kOK,  true,  V,     0, Holder::Own,      1},
    {Fn::AndPlane,             "negative",         1, -1.5, 1, true,  kOK,  true,  -1.5,  0, Holder::Own,      1},
    {Fn::AndPlane,             "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::Own,      1},
    {Fn::AndPlane,             "disabled",         1, V,    1, false, kOK,  true,  V,     0, Holder::Own,      1},

    // Own graphic sent through QhlOutputValueAndGraphics, then its own reference released.
    {Fn::AndRotatedRect,       "index -1",        -1, V,    1, true,  kOK,  false, 0,     0, Holder::Released, -1},
    {Fn::AndRotatedRect,       "valid",            1, V,    1, true,  kOK,  true,  V,     0, Holder::Own,      1},
    {Fn::AndRotatedRect,       "not valid",        1, V,    0, true,  kOK,  true,  NUL,   2, Holder::Own,      1},
    {Fn::AndRotatedRect,       "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::Own,      1},
    {Fn::AndRotatedRect,       "disabled",         1, V,    1, false, kOK,  false, 0,     0, Holder::Released, -1},

    {Fn::AndLabel,             "index -1",        -1, V,    1, true,  kOK,  false, 0,     0, Holder::Released, -1},
    {Fn::AndLabel,             "valid",            1, V,    1, true,  kOK,  true,  V,     0, Holder::Own,      1},
    {Fn::AndLabel,             "not valid",        1, V,    0, true,  kOK,  true,  NUL,   2, Holder::Own,      1},
    {Fn::AndLabel,             "null value",       1, NUL,  1, true,  kOK,  true,  NUL,   2, Holder::Own,      1},
    {Fn::AndLabel,             "disabled",         1, V,    1, false, kOK,  false, 0,     0, Holder::Released, -1},

    // Failures: the caller of a handed-over graphic holds exactly one reference afterwards.
    {Fn::AndPoint,         "result fails after rendering",  1, V, 1, true, E, false, 0, 0, Holder::Both,   2, 1, "QdkToolOutput_SetResult"},
    {Fn::AndPoint,         "not valid, result fails",       1, V, 0, true, E, false, 0, 0, Holder::Both,   0, 1, "QdkToolOutput_SetResult"},
    {Fn::AndPoint,         "rendering fails",               1, V, 1, true, E, false, 0, 0, Holder::Caller, 2, 1, "QdkToolOutput_SetRendering"},
    {Fn::AndPoint,         "angle arc fails",               1, 30, 1, true, E, false, 0, 0, Holder::Caller, 2, 6, "QdkGraphic_AddLineSet", 3},
    {Fn::AndPointAdvanced, "point fails",                   1, V, 1, true, E, false, 0, 0, Holder::Caller, 0, 1, "QdkGraphic_AddPointSet"},
    {Fn::AndPointAdvanced, "result fails after rendering",  1, V, 1, true, E, false, 0, 0, Holder::Both,   3, 1, "QdkToolOutput_SetResult"},
    {Fn::AndCircle,        "guide line fails (not tested)", 1, V, 1, true, kOK, true, V, 0, Holder::Output, 2, 1, "QdkGraphic_AddLineSet", 1},
    {Fn::AndCircle,        "circle fails",                  1, V, 1, true, E, false, 0, 0, Holder::Caller, 2, 1, "QdkGraphic_AddLineSet", 3},
    {Fn::AndCircle,        "result fails after rendering",  1, V, 1, true, E, false, 0, 0, Holder::Both,   3, 1, "QdkToolOutput_SetResult"},
    {Fn::AndGraphics,      "rendering fails",               1, V, 1, true, E, true,  V, 0, Holder::Caller, 0, 1, "QdkToolOutput_SetRendering"},
    {Fn::AndGraphics,      "result fails",                  1, V, 1, true, E, false, 0, 0, Holder::Caller, 0, 1, "QdkToolOutput_SetResult"},
    {Fn::AndLine,          "line fails",                    1, V, 1, true, E, false, 0, 0, Holder::Caller, 0, 1, "QdkGraphic_AddLineSet"},
    {Fn::AndPoints,        "line set fails",                1, V, 1, true, E, false, 0, 0, Holder::Released, -1, 1, "QdkGraphic_AddLineSet"},
    {Fn::AndPoints,        "rendering fails",               1, V, 1, true, E, false, 0, 0, Holder::Released, -1, 1, "QdkToolOutput_SetRendering"},
    {Fn::AndPlane,         "line set fails",                1, V, 1, true, E, false, 0, 0, Holder::Released, -1, 1, "QdkGraphicLineSet_Construct"},
    {Fn::AndPlane,         "result fails after rendering",  1, V, 1, true, E, false, 0, 0, Holder::Own,    1, 1, "QdkToolOutput_SetResult"},
    {Fn::AndRotatedRect,   "rendering fails",               1, V, 1, true, E, true,  V, 0, Holder::Released, -1, 1, "QdkToolOutput_SetRendering"},
    {Fn::AndLabel,         "label fails",                   1, V, 1, true, E, false, 0, 0, Holder::Released, -1, 1, "QdkGraphic_AddLabel"},
    {Fn::AndLabel,         "rendering fails",               1, V, 1, true, E, false, 0, 0, Holder::Released, -1, 1, "QdkToolOutput_SetRendering"},
};
// clang-format on

kArrayList List32(kAlloc alloc, std::vector<kPoint3d32f> points)
{
    // The caller owns the returned list and has to destroy it.
    kArrayList list = kNULL;
    // EXPECT is used because the ASSERT macros need a function that returns void.
    EXPECT_EQ(kArrayList_Construct(&list, kTypeOf(kPoint3d32f), points.size(), alloc), kOK);
    for (const kPoint3d32f& p : points) EXPECT_EQ(kArrayList_Add(list, &p), kOK);
    return list;
}

// Runs one row against its sender. The graphic is forwarded just for the senders named in
// CallerGraphic; the others ignore the kNULL they are given.
kStatus Call(Rig& rig, const Case& c, QdkGraphic graphic)
{
    QdkTool tool = rig.tool;
    QdkToolOutput out = rig.output;
    switch (c.fn)
    {
    case Fn::Value: return QhlOutputValue(tool, c.index, c.value, c.valid, out);
    case Fn::ValueWithConfigCheck: return QhlOutputValueWithConfigCheck(tool, c.index, c.value, c.valid, out);
    case Fn::AndGraphics: return QhlOutputValueAndGraphics(tool, c.index, c.value, c.valid, graphic, out);
    // Type and valid are neighbouring ints, so swapping them would compile. The rows with valid 0
    // or type 6 are the ones that would notice, since most rows have 1 in both.
    case Fn::AndLine: return QhlOutputValueAndLine(tool, graphic, c.index, c.value, c.type, c.valid, &kRegion, out);
    case Fn::AndPoint: return QhlOutputValueAndPoint(tool, graphic, c.index, c.value, c.type, c.valid, &kRegion, kPoint, out);
    case Fn::AndPointAdvanced:
        // The final 1 asks for the point marker. It accounts for the drawn count of 3: one point
        // set and two line sets.
        return QhlOutputValueAndPointAdvanced(tool, graphic, c.index, c.value, c.type, c.valid, &kRegion, kPoint, out, 1);
    case Fn::AndCircle:
        // The 4.0 is the circle's radius. The circle is a line set of its own after the two guide
        // lines, which makes 3 drawn.
        return QhlOutputValueAndCircle(tool, graphic, c.index, c.value, c.type, c.valid, &kRegion, kPoint, 4.0, out);
    case Fn::AndPoints:
    {
        // Built from the rig's allocator, so a list left behind would show in the block count. One
        // point list and one line list, with kNULL for the rest, give the 2 drawn sets in the
        // table.
        kArrayList points = List32(rig.alloc, {P32(1, 1, 0), P32(2, 2, 0)});
        kArrayList lines = List32(rig.alloc, {P32(0, 0, 0), P32(5, 5, 0)});
        kStatus status = QhlOutputValueAndPoints(tool, c.index, c.value, 0, points, kNULL, lines, kNULL, kNULL, kNULL, kNULL,
                                                 kPlane3d64f{}, kNULL, kNULL, out);
        // The lists stay the caller's whether the call succeeds or fails, so the status is kept
        // and both are destroyed on either path.
        kObject_Destroy(points);
        kObject_Destroy(lines);
        return status;
    }
    case Fn::AndPlane:
        // A point on the plane followed by its normal, here the level plane z = 1.
        return QhlOutputValueAndPlane(tool, c.index, c.value, &kRegion, kPlane3d64f{{0, 0, 1}, {0, 0, 1}}, out);
    case Fn::AndRotatedRect:
    {
        // Centre (5, 5), size 4 by 2, turned by 30 degrees.
        const QhlRotatedRect32f rect = {5, 5, 4, 2, 30};
        return QhlOutputValueAndRotatedRect(tool, c.index, c.value, c.valid, &rect, 0xFF123456u, out);
    }
    case Fn::AndLabel:
    {
        const kPoint3d64f at = {1, 2, 3};
        return QhlOutputValueAndLabel(tool, c.index, c.value, c.valid, "label", &at, out);
    }
    }
    // Reached when an Fn has no case above. No row expects kERROR, so the omission fails on the
    // status check.
    return kERROR;
}

// Adds up the three kinds, so the table cannot tell a missing marker from a missing line; the
// tests further down check the kinds one by one. The graphic must not be null.
int Drawn(QdkGraphic graphic)
{
    return static_cast<int>(QdkGraphic_PointSetCount(graphic) + QdkGraphic_LineSetCount(graphic) + QdkGraphic_LabelCount(graphic));
}
}

// Each row gets a fresh rig, so records, renderings and block counts do not carry over from one
// row to the next. The trace names the sender and the row in any failure message.
TEST(OutputValues, DecisionRenderingAndGraphicHolderTable)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(Name(c.fn)) + " / " + c.what);
        Rig rig;
        // Measurements 0 and 2 stay enabled in all rows, so the row's flag affects index 1 alone.
        rig.EnableMeasurement(0);
        rig.EnableMeasurement(1, c.enabled);
        rig.EnableMeasurement(2);
        // Taken after the measurements are set up and before the graphic exists. The caller's
        // graphic thus counts as something that has to be gone again at the end.
        const k64s baseline = rig.Blocks();

        QdkGraphic graphic = CallerGraphic(c.fn) ? rig.NewGraphic() : kNULL;
        kStatus status;
        {
            // The scope closes before the checks, so the fault covers the call under test and not
            // the queries that follow.
            FaultScope faults;
            if (c.fault) faults.Arm(c.fault, c.nth, E);
            status = Call(rig, c, graphic);
        }
        EXPECT_EQ(status, c.status);

        std::vector<Result> results = Results(rig.output);
        if (c.sent)
        {
            // ASSERT guards the access to results[0]. It leaves the whole test, so the remaining
            // rows do not run after such a failure.
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].index, c.index);
            EXPECT_EQ(results[0].value, c.sentValue);
            EXPECT_EQ(results[0].decision, c.decision);
        }
        else
        {
            // Applies to failed calls as well: when the result fails after the rendering was set,
            // the rendering stays but no result may be recorded.
            EXPECT_EQ(results.size(), 0u);
        }

        kSize renderings = QdkToolOutput_RenderingCount(rig.output);
        // For rows with index -1 this lookup is not used, as they expect NoGraphic, Caller or
        // Released, and those cases look at the rendering count alone.
        QdkGraphic rendered = QdkToolOutput_RenderingOf(rig.output, c.index);
        SCOPED_TRACE(std::string("holder ") + Name(c.holder));
        switch (c.holder)
        {
        case Holder::NoGraphic:
        // The test has no pointer to a graphic that the sender made itself, so its release cannot
        // be checked here. A leak shows up in the block count at the end of the row.
        case Holder::Released:
            EXPECT_EQ(renderings, 0u);
            break;
        case Holder::Caller:
            EXPECT_EQ(renderings, 0u);
            // A count of 1 shows that the sender neither kept an extra reference nor used up the
            // caller's, even after a failure part way through.
            EXPECT_EQ(kObject_RefCount(graphic), 1);
            break;
        case Holder::Output:
            EXPECT_EQ(renderings, 1u);
            EXPECT_EQ(rendered, graphic);
            // The count is 1 as for Caller, but the reference is now the output's. The test must
            // not destroy the graphic and may read it only until the output is reset.
            EXPECT_EQ(kObject_RefCount(graphic), 1);
            break;
        case Holder::Both:
            EXPECT_EQ(renderings, 1u);
            EXPECT_EQ(rendered, graphic);
            // One reference each. This is the normal outcome of AndGraphics, and also that of
            // AndPoint when the result fails after the rendering: the output keeps its rendering
            // and the caller must still release its own reference.
            EXPECT_EQ(kObject_RefCount(graphic), 2);
            break;
        case Holder::Own:
            // Both conditions stop the test on failure, because the next lines read the rendered
            // graphic.
            ASSERT_EQ(renderings, 1u);
            ASSERT_NE(rendered, nullptr);
            // A count of 1 means that the sender let go of its own reference once the output had
            // one.
            EXPECT_EQ(kObject_RefCount(rendered), 1);
            // The leak check counts blocks of the rig's allocator, so it can cover this graphic
            // only if the sender took it from there.
            EXPECT_EQ(kObject_Alloc(rendered), rig.alloc);
            break;
        }

        // Null for NoGraphic and Released. Rows with those holders must have drawn at -1, which
        // keeps the null away from Drawn.
        QdkGraphic held = c.holder == Holder::Own ? rendered : graphic;
        if (c.drawn >= 0)
        {
            EXPECT_EQ(Drawn(held), c.drawn);
        }

        // Give back what the caller holds; the rig then finds nothing of its allocator left.
        if (c.holder == Holder::Caller || c.holder == Holder::Both) kObject_Destroy(graphic);
        // Drops the output's references, which frees the graphics handed over or made by the
        // sender. It has to come after the last read of the held graphic and before the blocks are
        // counted.
        rig.ResetOutput();
        EXPECT_EQ(rig.Blocks(), baseline) << "a graphic, set, label or list was leaked";
    }
}

/* ---- what the senders put into their messages and renderings ----------------------------------------- */

TEST(OutputValues, AllValuesGoToEveryEnabledMeasurement)
{
    // Measurement 1 is left out on purpose: the results must then carry indices 0 and 2, which
    // shows that the gap is skipped and the indices are not renumbered.
    Rig rig;
    rig.EnableMeasurement(0);
    rig.EnableMeasurement(2);
    // The decision 4 has to arrive as given, even with a null value, which the single-value
    // senders would turn into decision 2.
    ASSERT_EQ(QhlOutputAllValues(rig.tool, rig.output, NUL, 4), kOK);
    std::vector<Result> results = Results(rig.output);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].index, 0);
    EXPECT_EQ(results[1].index, 2);
    for (const Result& r : results)
    {
        EXPECT_EQ(r.value, NUL);
        EXPECT_EQ(r.decision, 4);
    }

    // Clears the two results above, so the count at the end covers the failing run alone.
    rig.ResetOutput();
    FaultScope faults;
    // The first call, for index 0, succeeds and the second, for index 2, fails. The error is
    // returned and the result already sent stays recorded.
    faults.Arm("QdkToolOutput_SetResult", 2, E);
    EXPECT_EQ(QhlOutputAllValues(rig.tool, rig.output, 1.0, 0), E);
    EXPECT_EQ(Results(rig.output).size(), 1u);
}

TEST(OutputValues, ResultOnPointFillsTheMeasurementMessage)
{
    Rig rig;
    rig.EnableMeasurement(1);
    const kPoint3d64f at = {1, 2, 3};

    // These two calls cover a message with a position and one without, where kNULL is passed for
    // the point.
    ASSERT_EQ(QhlSetResultOnPoint(rig.output, 1, 7.5, 0, &at), kOK);
    ASSERT_EQ(QhlSetResultOnPoint(rig.output, 1, NUL, 2, kNULL), kOK);
    // Not sent by the output (disabled, -1), and not configured with the check.
    EXPECT_EQ(QhlSetResultOnPoint(rig.output, 0, 7.5, 0, &at), kOK);
    EXPECT_EQ(QhlSetResultOnPoint(rig.output, -1, 7.5, 0, &at), kOK);
    EXPECT_EQ(QhlSetResultOnPointWithConfigCheck(rig.tool, rig.output, 0, 7.5, 0, &at), kOK);
    EXPECT_EQ(QhlSetResultOnPointWithConfigCheck(rig.tool, rig.output, -1, 7.5, 0, &at), kOK);
    ASSERT_EQ(QhlSetResultOnPointWithConfigCheck(rig.tool, rig.output, 1, -4.0, 0, kNULL), kOK);

    std::vector<kObject> messages;
    for (kSize i = 0; i < QdkToolOutput_RecordCount(rig.output); ++i)
    {
        QdkOutputRecord record;
        ASSERT_EQ(QdkToolOutput_RecordAt(rig.output, i, &record), kOK);
        // The messages are collected in the order they were sent, and records of other kinds are
        // passed over.
        if (record.kind == QDK_OUTPUT_RECORD_MEASUREMENT) messages.push_back(record.object);
    }
    // Seven calls returned kOK but only three left a message: the first two and the last. The four
    // in between must leave no trace, or the indices used below would shift.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(QvMeasureMsg_Status(messages[0]), 0);
    EXPECT_EQ(QvMeasureMsg_Value(messages[0]), 7.5);
    ASSERT_TRUE(QvMeasureMsg_HasResultPosition(messages[0]));
    EXPECT_EQ(QvMeasureMsg_ResultPosition(messages[0]).z, 3.0);
    EXPECT_EQ(QvMeasureMsg_Status(messages[1]), 2);
    EXPECT_EQ(QvMeasureMsg_Value(messages[1]), NUL);
    EXPECT_FALSE(QvMeasureMsg_HasResultPosition(messages[1]));
    EXPECT_EQ(QvMeasureMsg_Value(messages[2]), -4.0);

    // The status of a failing setter is returned, except the position's.
    {
        // Each setter fails in a scope of its own, so no two faults are armed together.
        FaultScope faults;
        faults.Arm("QvMeasureMsg_SetStatus", 1, E);
        EXPECT_EQ(QhlSetResultOnPoint(rig.output, 1, 1.0, 0, &at), E);
    }
    {
        FaultScope faults;
        faults.Arm("QvMeasureMsg_SetValue", 1, E);
        EXPECT_EQ(QhlSetResultOnPoint(rig.output, 1, 1.0, 0, &at), E);
    }
    {
        FaultScope faults;
        faults.Arm("QvMeasureMsg_SetResultPosition", 1, E);
        EXPECT_EQ(QhlSetResultOnPoint(rig.output, 1, 1.0, 0, &at), kOK);
    }
}

TEST(OutputValues, GuideLineOfAValueAndLine)
{
    Rig rig;
    rig.EnableMeasurement(0);
    // All three calls draw into this one graphic, which works because QhlOutputValueAndLine leaves
    // the reference with its caller.
    QdkGraphic graphic = rig.NewGraphic();
    // Type 1 draws a vertical line at x = 4 across the region's y range, and type 2 a horizontal
    // one at y = 6 across its x range.
    ASSERT_EQ(QhlOutputValueAndLine(rig.tool, graphic, 0, 4.0, 1, 1, &kRegion, rig.output), kOK);
    ASSERT_EQ(QhlOutputValueAndLine(rig.tool, graphic, 0, 6.0, 2, 1, &kRegion, rig.output), kOK);
    // Another type draws nothing and still sends the value.
    ASSERT_EQ(QhlOutputValueAndLine(rig.tool, graphic, 0, 8.0, 3, 1, &kRegion, rig.output), kOK);
    ASSERT_EQ(QdkGraphic_LineSetCount(graphic), 2u);
    std::vector<kPoint3d32f> vertical = LinePoints(QdkGraphic_LineSetAt(graphic, 0));
    std::vector<kPoint3d32f> horizontal = LinePoints(QdkGraphic_LineSetAt(graphic, 1));
    ASSERT_EQ(vertical.size(), 2u);
    ASSERT_EQ(horizontal.size(), 2u);
    EXPECT_TRUE(SamePoint(P32(4, 0, 0), vertical[0]));
    EXPECT_TRUE(SamePoint(P32(4, 20, 0), vertical[1]));
    EXPECT_TRUE(SamePoint(P32(0, 6, 0), horizontal[0]));
    EXPECT_TRUE(SamePoint(P32(10, 6, 0), horizontal[1]));
    for (kSize i = 0; i < 2; ++i)
    {
        EXPECT_EQ(QdkGraphicLineSet_Width(QdkGraphic_LineSetAt(graphic, i)), 2.0f);
        EXPECT_EQ(QdkGraphicLineSet_Colour(QdkGraphic_LineSetAt(graphic, i)), 0xFFFFFF00u);
    }
    std::vector<Result> results = Results(rig.output);
    // Three results against two line sets: the third call drew nothing but sent 8.0 with decision
    // 0.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].value, 8.0);
    EXPECT_EQ(results[2].decision, 0);
    // Still the caller's own reference, since this sender does not hand the graphic over.
    kObject_Destroy(graphic);
}

TEST(OutputValues, RenderingsOfThePointFamily)
{
    Rig rig;
    rig.EnableMeasurement(0);

    // On success the output takes over the reference. The graphic is read below through the
    // output's reference and must not be destroyed here.
    QdkGraphic advanced = rig.NewGraphic();
    ASSERT_EQ(QhlOutputValueAndPointAdvanced(rig.tool, advanced, 0, V, 2, 1, &kRegion, kPoint, rig.output, 1), kOK);
    ASSERT_EQ(QdkGraphic_PointSetCount(advanced), 1u);
    QdkGraphicPointSet marker = QdkGraphic_PointSetAt(advanced, 0);
    EXPECT_TRUE(SamePoint(P32(1, 2, 3), SetPoints(marker)[0]));
    EXPECT_EQ(QdkGraphicPointSet_Size(marker), 3.0f);
    EXPECT_EQ(QdkGraphicPointSet_Colour(marker), 0xFFFFFF00u);
    EXPECT_EQ(QdkGraphic_LineSetCount(advanced), 2u);   // type 2 guide line and the vertical

    // drawPoint 0 leaves the marker out.
    QdkGraphic plain = rig.NewGraphic();
    // The output takes this graphic over as well, even though it holds no marker.
    ASSERT_EQ(QhlOutputValueAndPointAdvanced(rig.tool, plain, 0, V, 2, 1, &kRegion, kPoint, rig.output, 0), kOK);
    EXPECT_EQ(QdkGraphic_PointSetCount(plain), 0u);

    QdkGraphic circle = rig.NewGraphic();
    ASSERT_EQ(QhlOutputValueAndCircle(rig.tool, circle, 0, V, 1, 1, &kRegion, kPoint, 4.0, rig.output), kOK);
    ASSERT_EQ(QdkGraphic_LineSetCount(circle), 3u);
    // The circle comes after the two guide lines, so its index is 2.
    QdkGraphicLineSet ring = QdkGraphic_LineSetAt(circle, 2);
    EXPECT_EQ(QdkGraphicLineSet_Width(ring), 2.0f);
    EXPECT_EQ(QdkGraphicLineSet_Colour(ring), 0xFF00FFFFu);
    std::vector<kPoint3d32f> pts = LinePoints(ring);
    // 72 steps of 5 degrees and a closing point. With centre (1, 2) and radius 4, point 0 lies at
    // (5, 2), point 18 is 90 degrees on at (1, 6), and point 72 is back at the start.
    ASSERT_EQ(pts.size(), 73u);
    EXPECT_TRUE(NearPoint(P32(5, 2, 3), pts[0], 1e-6));
    EXPECT_TRUE(NearPoint(P32(1, 6, 3), pts[18], 1e-6));
    EXPECT_TRUE(NearPoint(P32(5, 2, 3), pts[72], 1e-6));
    // All three belong to the output now.
}

TEST(OutputValues, OwnRenderingsOfPointsPlaneRectangleAndLabel)
{
    Rig rig;
    // One measurement for each rendering, so that the points, the plane and the rectangle can be
    // looked up separately.
    rig.EnableMeasurement(0);
    rig.EnableMeasurement(1);
    rig.EnableMeasurement(2);

    // Nine lists of different lengths, drawn in argument order.
    std::vector<kArrayList> lists;
    // The list for n holds n points, so a set's point count tells which argument it was drawn
    // from.
    for (int n = 1; n <= 9; ++n)
    {
        std::vector<kPoint3d32f> pts;
        for (int i = 0; i < n; ++i) pts.push_back(P32(i, n, 0));
        lists.push_back(List32(rig.alloc, pts));
    }
    // The first two lists are points and the other seven are lines. The plane argument sits
    // between the fifth and sixth line list.
    ASSERT_EQ(QhlOutputValueAndPoints(rig.tool, 0, V, 0, lists[0], lists[1], lists[2], lists[3], lists[4], lists[5], lists[6],
                                      kPlane3d64f{}, lists[7], lists[8], rig.output),
              kOK);
    // Destroyed before the rendering is read, so the drawn sets must not depend on these lists.
    for (kArrayList l : lists) kObject_Destroy(l);
    QdkGraphic points = QdkToolOutput_RenderingOf(rig.output, 0);
    ASSERT_EQ(QdkGraphic_PointSetCount(points), 2u);
    ASSERT_EQ(QdkGraphic_LineSetCount(points), 7u);
    for (kSize i = 0; i < 2; ++i)
    {
        QdkGraphicPointSet s = QdkGraphic_PointSetAt(points, i);
        EXPECT_EQ(QdkGraphicPointSet_Count(s), i + 1);
        EXPECT_EQ(QdkGraphicPointSet_Size(s), 2.0f);
        EXPECT_EQ(QdkGraphicPointSet_Shape(s), 2);
        EXPECT_EQ(QdkGraphicPointSet_Colour(s), 0xFF0000FFu);
    }
    for (kSize i = 0; i < 7; ++i)
    {
        QdkGraphicLineSet s = QdkGraphic_LineSetAt(points, i);
        // Line set 0 comes from the third list and has 3 points; line set 6 comes from the ninth
        // and has 9.
        EXPECT_EQ(QdkGraphicLineSet_Count(s), i + 3);
        // The five line lists before the plane argument share one style, and the two after it are
        // wider and have another colour.
        EXPECT_EQ(QdkGraphicLineSet_Width(s), i < 5 ? 3.0f : 4.0f);
        EXPECT_EQ(QdkGraphicLineSet_Colour(s), i < 5 ? 0xFF0000FFu : 0xFFADD8E6u);
    }

    // The plane: outline and both diagonals, each point lifted onto z = 2 - 0.1 x - 0.2 y.
    ASSERT_EQ(QhlOutputValueAndPlane(rig.tool, 1, V, &kRegion, kPlane3d64f{{0, 0, 2}, {0.1, 0.2, 1}}, rig.output), kOK);
    QdkGraphic plane = QdkToolOutput_RenderingOf(rig.output, 1);
    ASSERT_EQ(QdkGraphic_LineSetCount(plane), 1u);
    QdkGraphicLineSet outline = QdkGraphic_LineSetAt(plane, 0);
    EXPECT_EQ(QdkGraphicLineSet_Width(outline), 2.0f);
    EXPECT_EQ(QdkGraphicLineSet_Colour(outline), 0xFF008000u);
    // One continuous line. The first five points close the outline, the sixth crosses to (10, 20),
    // the seventh retraces an edge to (0, 20) and the last draws the other diagonal. At (10, 20)
    // the expected height is 2 - 1 - 4 = -3, so the line follows the plane below zero.
    const double xy[8][2] = {{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}, {10, 20}, {0, 20}, {10, 0}};
    std::vector<kPoint3d32f> pts = LinePoints(outline);
    ASSERT_EQ(pts.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(NearPoint(P32(xy[i][0], xy[i][1], 2 - 0.1 * xy[i][0] - 0.2 * xy[i][1]), pts[i], 1e-5)) << i;

    // The rectangle: four corners turned by 30 degrees about its centre, closed.
    const QhlRotatedRect32f rect = {5, 5, 4, 2, 30};
    ASSERT_EQ(QhlOutputValueAndRotatedRect(rig.tool, 2, V, 1, &rect, 0xFF123456u, rig.output), kOK);
    QdkGraphic box = QdkToolOutput_RenderingOf(rig.output, 2);
    // The rectangle goes out through QhlOutputValueAndGraphics, which adds a reference; a count of
    // 1 shows that the sender gave up its own.
    EXPECT_EQ(kObject_RefCount(box), 1);
    QdkGraphicLineSet edges = QdkGraphic_LineSetAt(box, 0);
    EXPECT_EQ(QdkGraphicLineSet_Width(edges), 2.0f);
    EXPECT_EQ(QdkGraphicLineSet_Colour(edges), 0xFF123456u);
    pts = LinePoints(edges);
    ASSERT_EQ(pts.size(), 5u);
    const double c = std::cos(30 * 3.14159265358979323846 / 180), s = std::sin(30 * 3.14159265358979323846 / 180);
    // Corners relative to the centre, at half of 4 and half of 2. The first, (-2, -1), turns to
    // about (-1.232, -1.866) and so lands at (3.768, 3.134).
    const double d[4][2] = {{-2, -1}, {2, -1}, {2, 1}, {-2, 1}};
    for (int i = 0; i < 5; ++i)
    {
        // The fifth point wraps round to the first corner, which closes the outline.
        const double* q = d[i % 4];
        EXPECT_TRUE(NearPoint(P32(5 + c * q[0] - s * q[1], 5 + s * q[0] + c * q[1], 0), pts[i], 1e-5)) << i;
    }

    // The label reuses measurement 0, which still has the rendering of the nine lists. The
    // graphics read above belonged to the output and must not be used after this.
    rig.ResetOutput();
    const kPoint3d64f at = {7, 8, 9};
    ASSERT_EQ(QhlOutputValueAndLabel(rig.tool, 0, V, 1, "Gap", &at, rig.output), kOK);
    QdkGraphic labelled = QdkToolOutput_RenderingOf(rig.output, 0);
    ASSERT_EQ(QdkGraphic_LabelCount(labelled), 1u);
    EXPECT_STREQ(QdkGraphicLabel_Text(QdkGraphic_LabelAt(labelled, 0)), "Gap");
    // The coordinates 7, 8 and 9 all differ, so 8 can only have come from y.
    EXPECT_EQ(QdkGraphicLabel_Position(QdkGraphic_LabelAt(labelled, 0)).y, 8.0);
}
