/* The stand-in of the Relief surface-geometry library: its assemblies and the element-IO object
 * (see Relief/QdkReliefIO.h for what it does and does not do). */
#include <Relief/QdkReliefIO.h>

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include "../Qv/QvObject.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace
{
// The lowest k16s value marks a cell without a height. The summing in CheckInputData and the
// centroid in Apply skip it, so real heights run from -32767 to 32767.
const k16s kNullHeight = -32768;

/* ---- trace -------------------------------------------------------------------------------------- */

std::atomic<bool> traceOn{false};

// The mutex guards the line list. Being a function-local static, it is built on first use, so
// tracing does not depend on the initialisation order of other globals.
std::mutex& TraceMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hold TraceMutex() around each use of the returned list, because entry points on different
// threads append to the same vector.
std::vector<std::string>& TraceLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...)
{
    // With tracing off, a call costs one atomic load and takes no lock. Relaxed order is enough
    // because the flag publishes no other data; the lines themselves are protected by the mutex.
    if (!traceOn.load(std::memory_order_relaxed)) return;
    char line[160];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 159 characters plus the terminator. Formatting happens before the lock
    // is taken, which keeps the locked part short.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(TraceMutex());
    TraceLines().emplace_back(line);
}

/* ---- define trees --------------------------------------------------------------------------------- */

enum class ItemKind
{
    Bool,
    Int,
    Float
};

/* What a define item stands for in the computation; most items are kept and have no effect. */
enum class Role
{
    None,
    Start,
    MultiFrames,
    FrameCount,
    MinValidCells,
    KeepIntensity,
    AnchorEnabled,
    FollowAnchor,
    OffsetX,
    OffsetY,
    OffsetZ
};

// One configurable parameter. The key ties it to the tool's parameter of that name, the role ties
// it to the computation, and the two are independent: code that needs a value looks it up by role
// and never by key.
struct DefineItem
{
    std::string key;
    std::string label;
    ItemKind kind = ItemKind::Float;
    Role role = Role::None;
    k32s sensor = -1;          /* the data source an offset belongs to; -1 any */
    k64f defaultValue = 0.0;
    // The minimum and maximum count only while this is set; otherwise both stay 0 and must not be
    // read as a range.
    bool limited = false;
    k64f minimum = 0.0;
    k64f maximum = 0.0;
    const char* units = "";
    // The current value for all three kinds, held as a double: a Bool is 0 or 1, and a 32-bit Int
    // fits without loss. It starts at the default and changes in UpdateConfig.
    k64f value = 0.0;
    // Either 0 or 1, as ChangeDefineDisplayMode enforces. UpdateConfig marks the parameter of an
    // item with mode 0 as not used.
    k32s displayMode = 1;
};

// The description of one tool type. An id of 0 means that no tree has been created yet, which
// WriteToolInfo refuses with kERROR_STATE.
struct Tree
{
    k32s id = 0;
    std::string typeName;
    std::string label;
    bool anchoring = false;               /* declares x, y, z anchoring */
    // Runs parallel to valueTypes, so both must have the same length. The order must also match
    // Element::values, because OutputMeasurements pairs the two by index.
    std::vector<std::string> measurements;
    std::vector<k32s> valueTypes;
    std::vector<DefineItem> items;
};

// The current value starts equal to the default, so an element works with sensible settings before
// UpdateConfig has run.
DefineItem Item(const std::string& key, const std::string& label, ItemKind kind, Role role, k64f defaultValue)
{
    DefineItem item;
    item.key = key;
    item.label = label;
    item.kind = kind;
    item.role = role;
    item.defaultValue = defaultValue;
    item.value = defaultValue;
    return item;
}

// Takes the item by value and returns the changed copy, so calls can be nested around Item().
// UpdateConfig enforces the range, and WriteToolInfo publishes it.
DefineItem Limited(DefineItem item, k64f minimum, k64f maximum)
{
    item.limited = true;
    item.minimum = minimum;
    item.maximum = maximum;
    return item;
}

DefineItem Millimetres(DefineItem item)
{
    item.units = "mm";
    return item;
}

/* 7016: global items GlobalConfig50..56, then a block of 25 items per data source 0..3,
 * SensorConfig30..54, SensorConfig130..154, SensorConfig230..254, SensorConfig330..354. */
Tree SensorAlignmentTree()
{
    // The finished tree has 7 global items and 4 x 25 sensor items, 107 in all. Anchoring stays
    // false and there is no FollowAnchor item, so CheckInputData reads no anchors for this tree.
    Tree tree;
    tree.id = QDK_RELIEF_TREE_SENSOR_ALIGNMENT;
    tree.typeName = "SensorAlignmentRxyz";
    tree.label = "Sensor Alignment Rxyz";
    tree.measurements = {"X", "Y", "Z", "ValidCells", "Frames"};
    tree.valueTypes = {QDK_VALUE_TYPE_X, QDK_VALUE_TYPE_Y, QDK_VALUE_TYPE_Z, QDK_VALUE_TYPE_OTHER, QDK_VALUE_TYPE_OTHER};

    tree.items.push_back(Item("GlobalConfig50", "Start Processing", ItemKind::Bool, Role::Start, 1));
    tree.items.push_back(Item("GlobalConfig51", "Multiple Frames", ItemKind::Bool, Role::MultiFrames, 0));
    tree.items.push_back(Item("GlobalConfig52", "Global Reserved 52", ItemKind::Float, Role::None, 0));
    // The upper limit of 64 is what lets the collection use 32-bit sums and 8-bit counts: 64 x
    // 32767 is 2097088, and a count reaches 64 at most. Raising it means checking both element
    // types again.
    tree.items.push_back(Limited(Item("GlobalConfig53", "Frame Count", ItemKind::Int, Role::FrameCount, 1), 1, 64));
    tree.items.push_back(Limited(Item("GlobalConfig54", "Minimum Valid Cells", ItemKind::Int, Role::MinValidCells, 1), 0, 2147483647.0));
    tree.items.push_back(Item("GlobalConfig55", "Keep Intensity", ItemKind::Bool, Role::KeepIntensity, 1));
    tree.items.push_back(Item("GlobalConfig56", "Global Reserved 56", ItemKind::Float, Role::None, 0));
    for (k32s sensor = 0; sensor < 4; ++sensor)
    {
        for (k32s m = 30; m < 55; ++m)
        {
            // The number is sensor * 100 + m, so sensor 2 with m = 31 gives SensorConfig231, the Y
            // offset of data source 2.
            const std::string key = "SensorConfig" + std::to_string(sensor * 100 + m);
            const std::string prefix = "Sensor " + std::to_string(sensor) + " ";
            DefineItem item;
            switch (m)
            {
            case 30: item = Millimetres(Item(key, prefix + "Offset X", ItemKind::Float, Role::OffsetX, 0)); break;
            case 31: item = Millimetres(Item(key, prefix + "Offset Y", ItemKind::Float, Role::OffsetY, 0)); break;
            case 32: item = Millimetres(Item(key, prefix + "Offset Z", ItemKind::Float, Role::OffsetZ, 0)); break;
            default: item = Item(key, prefix + "Reserved " + std::to_string(m), ItemKind::Float, Role::None, 0); break;
            }
            // Set after the switch because each branch replaces the whole item, which would put
            // the sensor back to -1.
            item.sensor = sensor;
            tree.items.push_back(item);
        }
    }
    return tree;
}

/* 7015: fourteen items. */
Tree SurfaceImportTree()
{
    // The offsets here keep sensor -1, so a single set of three applies whichever source the tool
    // reads.
    Tree tree;
    tree.id = QDK_RELIEF_TREE_SURFACE_IMPORT;
    tree.typeName = "SurfaceImportTrans";
    tree.label = "Surface Import Trans";
    tree.anchoring = true;
    tree.measurements = {"X", "Y", "Z", "ValidCells"};
    tree.valueTypes = {QDK_VALUE_TYPE_X, QDK_VALUE_TYPE_Y, QDK_VALUE_TYPE_Z, QDK_VALUE_TYPE_OTHER};

    tree.items.push_back(Item("AnchorEnabled", "Anchor Enabled", ItemKind::Bool, Role::AnchorEnabled, 1));
    tree.items.push_back(Item("FollowAnchor", "Follow Anchor", ItemKind::Bool, Role::FollowAnchor, 1));
    tree.items.push_back(Item("KeepIntensity", "Keep Intensity", ItemKind::Bool, Role::KeepIntensity, 1));
    tree.items.push_back(Millimetres(Item("OffsetX", "Offset X", ItemKind::Float, Role::OffsetX, 0)));
    tree.items.push_back(Millimetres(Item("OffsetY", "Offset Y", ItemKind::Float, Role::OffsetY, 0)));
    tree.items.push_back(Millimetres(Item("OffsetZ", "Offset Z", ItemKind::Float, Role::OffsetZ, 0)));
    tree.items.push_back(Limited(Item("MinValidCells", "Minimum Valid Cells", ItemKind::Int, Role::MinValidCells, 1), 0, 2147483647.0));
    // Seven reserved items, Reserved7 to Reserved13, follow the seven named ones and bring the
    // tree to fourteen. Their role is None, so their values reach no computation.
    for (int i = 7; i < 14; ++i)
    {
        tree.items.push_back(Item("Reserved" + std::to_string(i), "Reserved " + std::to_string(i), ItemKind::Float, Role::None, 0));
    }
    return tree;
}

/* ---- the element ------------------------------------------------------------------------------------ */

struct Grid
{
    // Column c and row r lie at offset + index * scale in x and y, and a raw height h lies at
    // offset.z + h * scale.z.
    kSize columns = 0;
    kSize rows = 0;
    kPoint3d64f scale{0, 0, 0};
    kPoint3d64f offset{0, 0, 0};
    // Stored row by row, columns * rows entries, with cell (r, c) at r * columns + c. The
    // intensity uses the same layout when it is present.
    std::vector<k16s> heights;
    std::vector<k8u> intensity;   /* empty: none */
};

// The state behind a QdkReliefIO handle. CheckInputData fills the frame and, in multi-frame mode,
// adds it to the collection; Apply turns one of the two into the result; OutputMeasurements sends
// the result to the output. Assign copies only the set-up part and resets the frame state.
struct Element
{
    kObjectHeader header;

    /* set-up */
    Tree tree;
    // A permutation of the item indexes: order[k] is the index in tree.items of the item exported
    // at position k. The items themselves never move, so lookups by key or role are unaffected by
    // it.
    std::vector<k16s> order;
    bool exported = false;
    // The two field-of-view pointers are only kept and handed back by SensorFov. They are not
    // dereferenced or released here, so their lifetime is the caller's concern.
    kPointer fovFirst = nullptr;
    kPointer fovThird = nullptr;

    /* frame state */
    std::string message;
    // Set and stepped by the caller; CheckInputData does not advance it. Any value is accepted,
    // and a frame whose index lies outside 0 to FrameCount - 1 is copied but not collected.
    k32s frameIndex = 0;
    bool complete = false;
    bool processing = false;             /* between StartProcessing and StopProcessing; not required by Apply */
    k32s source = 0;
    kObject output = nullptr;            /* one reference, or null */
    bool hasFrame = false;
    Grid frame;                          /* the current frame */
    kPoint3d64f anchorShift{0, 0, 0};
    /* The collection: per cell the sum and count of the non-null heights of the collected frames,
     * and which frame indexes are in it (an index is collected once). */
    Grid collectionGrid;                 /* size and scale; no cells */
    // Indexed like Grid::heights and sized by the first collected frame. A cell that was null in
    // every collected frame has count 0 and comes out null again.
    std::vector<k32s> sums;
    std::vector<k8u> counts;
    std::vector<bool> collected;
    kSize collectedCount = 0;

    /* result */
    bool hasResult = false;
    Grid result;
    k64f values[5] = {0, 0, 0, 0, 0};    /* X, Y, Z, ValidCells, Frames */
};

// Runs the C++ destructor that matches the placement new in QdkReliefIO_Construct. The output is
// moved to a local first, so its reference can be dropped after the element's members are gone
// without touching them.
kStatus ReleaseElement(kObject object)
{
    Element* e = static_cast<Element*>(object);
    kObject output = e->output;
    e->output = nullptr;
    e->~Element();
    if (output) kObject_Destroy(output);
    return kOK;
}

// The class is defined on the first call and reused after that. A null result is reported by
// QdkReliefIO_Construct as kERROR_MEMORY.
kType ElementType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::DefineClass("QdkReliefIO", nullptr, sizeof(Element), &ReleaseElement); });
}

// Turns a handle into the element after checking its type, and gives null for an object of another
// class. The entry points go through here and answer a null with kERROR_PARAMETER or a neutral
// value.
Element* E(QdkReliefIO element)
{
    return kObject_Is(element, ElementType()) ? static_cast<Element*>(element) : nullptr;
}

void SetMessage(Element* e, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SetMessage(Element* e, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Replaces the previous message, so only the latest one can be read. The formatted part is cut
    // to 255 characters, and the prefix is added after that.
    e->message = std::string("Relief: ") + text;
}

// Finds the first item with the role that belongs to the given sensor or to any. For OffsetX and
// sensor 2 in the alignment tree this is SensorConfig230. Without a sensor argument, items tied to
// a sensor do not match, so offset lookups have to pass the source.
const DefineItem* FindRole(const Element* e, Role role, k32s sensor = -1)
{
    for (const DefineItem& item : e->tree.items)
    {
        if (item.role == role && (item.sensor < 0 || item.sensor == sensor)) return &item;
    }
    return nullptr;
}

// The fallback decides what a tree without such an item does. For example, the import tree has no
// FrameCount item, so its frame count is 1.
k64f RoleValue(const Element* e, Role role, k64f fallback, k32s sensor = -1)
{
    const DefineItem* item = FindRole(e, role, sensor);
    return item ? item->value : fallback;
}

DefineItem* FindKey(Element* e, const char* key)
{
    if (!key) return nullptr;
    for (DefineItem& item : e->tree.items)
    {
        if (item.key == key) return &item;
    }
    return nullptr;
}

k32s FrameCountOf(const Element* e)
{
    return (k32s)RoleValue(e, Role::FrameCount, 1);
}

// Both the switch and a count above 1 are needed. With the switch on and a count of 1,
// CheckInputData and Apply take the single-frame path and no collection is built.
bool MultiFrameMode(const Element* e)
{
    return RoleValue(e, Role::MultiFrames, 0) != 0 && FrameCountOf(e) > 1;
}

/* The output of the frame in progress when the element is called inside one (a frame's output
 * wins over one kept from an earlier frame that someone still holds); otherwise the output kept,
 * unless the frame it belongs to has ended (nobody but the element holds it). */
kObject LiveOutput(Element* e)
{
    // A processing output that differs from the kept one replaces it. The new one is shared before
    // the old reference is dropped, and an equal one is not shared again, so the element holds
    // exactly one reference.
    QdkToolOutput current = xQdkDriver_ProcessingOutput();
    if (current && current != e->output && kObject_Share(current) == kOK)
    {
        if (e->output) kObject_Destroy(e->output);
        e->output = current;
    }
    // A count of 1 means that only the element's own reference is left. It is dropped and null is
    // returned, which the callers answer with kERROR_STATE.
    if (e->output && kObject_RefCount(e->output) <= 1)
    {
        kObject_Destroy(e->output);
        e->output = nullptr;
    }
    return e->output;
}

kStatus TakeFrameInfo(Element* e, QdkToolCfg config, QdkToolInput input, QdkToolOutput output)
{
    if (!config || !input || !output)
    {
        SetMessage(e, "no configuration, input or output");
        return kERROR_PARAMETER;
    }
    // The new output is shared before the old one is released. When the same output comes in
    // twice, as with SetToolConfigInfo followed by CheckInputData, the object therefore cannot
    // reach a count of zero in between.
    kStatus status = kObject_Share(output);
    if (status != kOK) return status;
    if (e->output) kObject_Destroy(e->output);
    e->output = output;
    // The source picks the input item in CheckInputData and the sensor offsets in Apply.
    e->source = QdkToolCfg_Source(config);
    return kOK;
}

// The offset is left out on purpose of the comparison: frames may sit at different positions and
// still be averaged cell by cell. The scales are compared exactly, without a tolerance.
bool SameGrid(const Grid& a, const Grid& b)
{
    return a.columns == b.columns && a.rows == b.rows && a.scale.x == b.scale.x && a.scale.y == b.scale.y &&
           a.scale.z == b.scale.z;
}

// Copies the surface into the element, so Apply can run later without the input. The intensity is
// copied only when the surface has one and KeepIntensity is on; otherwise it is cleared so that
// none remains from an earlier frame.
kStatus CopyFrame(Element* e, QdkInputItem item)
{
    const kSize columns = QdkSurfaceInput_ColumnCount(item);
    const kSize rows = QdkSurfaceInput_RowCount(item);
    const k16s* heights = QdkSurfaceInput_RangeRowAt(item, 0);
    const kPoint3d64f* scale = QdkDataInfo_Scale(QdkInputItem_Info(item));
    const kPoint3d64f* offset = QdkInputItem_Offset(item);
    if (columns == 0 || rows == 0 || !heights || !scale || !offset)
    {
        SetMessage(e, "the surface of source %d has no data", e->source);
        return kERROR_NOT_FOUND;
    }
    Grid& g = e->frame;
    g.columns = columns;
    g.rows = rows;
    g.scale = *scale;
    g.offset = *offset;
    try
    {
        g.heights.assign(heights, heights + columns * rows);   // rows are contiguous
        const k8u* intensity = QdkSurfaceInput_IntensityRowAt(item, 0);
        if (intensity && RoleValue(e, Role::KeepIntensity, 1) != 0)
            g.intensity.assign(intensity, intensity + columns * rows);
        else
            g.intensity.clear();
    }
    catch (const std::bad_alloc&)
    {
        // The size may already be the new one while the cells are still the old ones, so the frame
        // is marked unusable and Apply will refuse it.
        e->hasFrame = false;
        SetMessage(e, "out of memory for a %zu x %zu surface", columns, rows);
        return kERROR_MEMORY;
    }
    e->hasFrame = true;
    return kOK;
}

// The count must be at least 1; Apply calls this only for cells that have one. The mean of k16s
// values stays in the k16s range, so the cast loses nothing.
k16s RoundMean(k64s sum, k64s count)
{
    // Halves away from zero, in integers.
    const k64s half = count / 2;
    // Integer division cuts towards zero, so a negative sum is negated, rounded and negated back.
    // A sum of 5 over 2 gives (5 + 1) / 2 = 3, and -5 over 2 gives -3; 4 over 3 gives (4 + 1) / 3
    // = 1.
    const k64s q = sum >= 0 ? (sum + half) / count : -((-sum + half) / count);
    return (k16s)q;
}

// Setting collectedCount to 0 is what makes the next collected frame define the grid afresh;
// collectionGrid itself can stay as it is.
void ClearCollection(Element* e)
{
    e->sums.clear();
    e->counts.clear();
    e->collected.clear();
    e->collectedCount = 0;
}

// Leaves the set-up, the kept output and the source alone. The frame and result grids keep their
// memory, and only their flags are cleared.
void ResetFrameState(Element* e)
{
    e->message.clear();
    e->frameIndex = 0;
    e->complete = false;
    e->processing = false;
    e->hasFrame = false;
    e->hasResult = false;
    ClearCollection(e);
}
}

/* ---- assemblies ---------------------------------------------------------------------------------------- */

namespace
{
kAssembly xxRflLib_assembly = nullptr;
kAssembly xxRfIoLib_assembly = nullptr;

// Returns one shared assembly per slot. The first call builds, links and finalises it; later calls
// find the slot filled, add a reference and return the same object, so each successful call gives
// the caller one reference to release.
kStatus ConstructLibrary(kAssembly* assembly, kAssembly* slot, const char* name, kAssemblyConstructFx dependency)
{
    if (!assembly) return kERROR_PARAMETER;
    if (*slot)
    {
        xkAtomic32s_IncrementImpl(&xkObject_Header(*slot)->refCount);
        *assembly = *slot;
        return kOK;
    }
    kAssembly made = nullptr;
    kStatus status = xkAssembly_ConstructInternal(&made, slot, name, kPlatform_Version(), kPlatform_Version());
    if (status != kOK) return status;
    if (dependency) status = xkAssembly_AddDependency(made, dependency);
    if (status == kOK) status = xkAssembly_Finalize(made);
    if (status != kOK)
    {
        // A failure after construction releases the unfinished assembly and leaves the caller's
        // pointer untouched.
        xkAssembly_VRelease(made);
        return status;
    }
    *assembly = made;
    return kOK;
}
}

kFx(kStatus) RflLib_Construct(kAssembly* assembly)
{
    kFAULT_POINT("RflLib_Construct");
    return ConstructLibrary(assembly, &xxRflLib_assembly, "RflLib", nullptr);
}

kFx(kStatus) RfIoLib_Construct(kAssembly* assembly)
{
    kFAULT_POINT("RfIoLib_Construct");
    // Passing RflLib_Construct registers the other library as a dependency of this one.
    return ConstructLibrary(assembly, &xxRfIoLib_assembly, "RfIoLib", RflLib_Construct);
}

/* ---- set-up ----------------------------------------------------------------------------------------- */

kFx(kStatus) QdkReliefIO_Construct(QdkReliefIO* element, kAlloc alloc)
{
    Trace("Construct");
    kFAULT_POINT("QdkReliefIO_Construct");
    if (!element) return kERROR_PARAMETER;
    kType type = ElementType();
    if (!type) return kERROR_MEMORY;
    kObject made = nullptr;
    // Allocates a block of sizeof(Element) bytes, large enough for the C++ members as well as the
    // object header.
    kStatus status = xkObject_Construct(&made, type, sizeof(Element), alloc);
    if (status != kOK) return status;
    // The C++ members are built in place over the zeroed block (keeping its header) and torn
    // down by the release.
    const kObjectHeader header = *xkObject_Header(made);
    // The header has to be copied out before this line, because the constructor starts a new
    // Element over the same bytes, header included.
    Element* e = new (made) Element;
    // Without this the object would lose its type and reference data, and E() could not recognise
    // the handle.
    e->header = header;
    *element = made;
    return kOK;
}

// Copies the tree with its current values, the order, the export flag and the field-of-view
// pointers. Frames, collection, result and messages are not copied; those of the target are reset,
// while it keeps its own output reference.
kFx(kStatus) QdkReliefIO_Assign(QdkReliefIO element, QdkReliefIO source)
{
    Trace("Assign");
    kFAULT_POINT("QdkReliefIO_Assign");
    Element* e = E(element);
    Element* s = E(source);
    if (!e || !s) return kERROR_PARAMETER;
    // Assigning an element to itself changes nothing, so its frame state is not reset either.
    if (e == s) return kOK;
    try
    {
        e->tree = s->tree;
        e->order = s->order;
    }
    catch (const std::bad_alloc&)
    {
        return kERROR_MEMORY;
    }
    e->exported = s->exported;
    e->fovFirst = s->fovFirst;
    e->fovThird = s->fovThird;
    ResetFrameState(e);
    return kOK;
}

kFx(kStatus) QdkReliefIO_CreateBuildInTree(QdkReliefIO element, k32s treeId)
{
    Trace("CreateBuildInTree(%d)", treeId);
    kFAULT_POINT("QdkReliefIO_CreateBuildInTree");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    try
    {
        if (treeId == QDK_RELIEF_TREE_SENSOR_ALIGNMENT)
            e->tree = SensorAlignmentTree();
        else if (treeId == QDK_RELIEF_TREE_SURFACE_IMPORT)
            e->tree = SurfaceImportTree();
        else
        {
            // Reached before anything is changed, so an unknown id leaves the current tree and
            // order in place.
            SetMessage(e, "no built-in tree %d", treeId);
            return kERROR_NOT_FOUND;
        }
        e->order.resize(e->tree.items.size());
        // Starts with the identity order, in which position k exports item k. It is rebuilt with
        // each new tree, since an order made for 107 items cannot serve 14.
        for (kSize i = 0; i < e->order.size(); ++i) e->order[i] = (k16s)i;
    }
    catch (const std::bad_alloc&)
    {
        return kERROR_MEMORY;
    }
    e->exported = false;
    return kOK;
}

// Accepts only a full permutation: the count must equal the number of items, and each entry must
// be in range and occur once, so no item can be left out. With 14 items the entries are 0 to 13 in
// some order. Everything is checked before the assignment, so a refused order leaves the old one.
kFx(kStatus) QdkReliefIO_ReplaceDefineTableOrder(QdkReliefIO element, const k16s* order, kSize count)
{
    Trace("ReplaceDefineTableOrder(%zu)", count);
    kFAULT_POINT("QdkReliefIO_ReplaceDefineTableOrder");
    Element* e = E(element);
    if (!e || !order) return kERROR_PARAMETER;
    const kSize items = e->tree.items.size();
    if (items == 0)
    {
        SetMessage(e, "no tree to order");
        return kERROR_STATE;
    }
    if (count != items)
    {
        SetMessage(e, "a define order of %zu entries for %zu items", count, items);
        return kERROR_PARAMETER;
    }
    std::vector<bool> seen(items, false);
    for (kSize i = 0; i < count; ++i)
    {
        // The test for negative values must come first, because the cast to the unsigned kSize
        // would turn -1 into a huge number, and seen[] may only be indexed once the range is
        // known.
        if (order[i] < 0 || (kSize)order[i] >= items || seen[order[i]])
        {
            SetMessage(e, "define order entry %zu (%d) is out of range or repeated", i, order[i]);
            return kERROR_PARAMETER;
        }
        seen[order[i]] = true;
    }
    e->order.assign(order, order + count);
    return kOK;
}

// While this is off, as it is after CreateBuildInTree, WriteToolInfo describes the tool without
// any of the define items as parameters.
kFx(kStatus) QdkReliefIO_ExportDefineItems(QdkReliefIO element, kBool exported)
{
    Trace("ExportDefineItems(%d)", exported);
    kFAULT_POINT("QdkReliefIO_ExportDefineItems");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    e->exported = exported != kFALSE;
    return kOK;
}

kFx(kStatus) QdkReliefIO_ChangeDefineDisplayMode(QdkReliefIO element, const kChar* name, k32s mode)
{
    Trace("ChangeDefineDisplayMode(%s,%d)", name ? name : "", mode);
    kFAULT_POINT("QdkReliefIO_ChangeDefineDisplayMode");
    Element* e = E(element);
    if (!e || !name || (mode != 0 && mode != 1)) return kERROR_PARAMETER;
    DefineItem* item = FindKey(e, name);
    if (!item)
    {
        SetMessage(e, "no define item %s", name);
        return kERROR_NOT_FOUND;
    }
    item->displayMode = mode;
    return kOK;
}

// Each step runs only while the status is still kOK, so the first failure stops the rest and its
// code is returned. What was already added to the info object is not taken back.
kFx(kStatus) QdkReliefIO_WriteToolInfo(QdkReliefIO element, QdkToolInfo info)
{
    Trace("WriteToolInfo");
    kFAULT_POINT("QdkReliefIO_WriteToolInfo");
    Element* e = E(element);
    if (!e || !info) return kERROR_PARAMETER;
    if (e->tree.id == 0)
    {
        SetMessage(e, "no tree to describe");
        return kERROR_STATE;
    }
    const Tree& tree = e->tree;
    kStatus status = QdkToolInfo_SetLabel(info, tree.label.c_str());
    if (status == kOK) status = QdkToolInfo_SetTypeName(info, tree.typeName.c_str());
    if (status == kOK) status = QdkToolInfo_SetSourceType(info, QDK_DATA_TYPE_UNIFORM_SURFACE);
    for (k32s source = 0; status == kOK && source <= 3; ++source) status = QdkToolInfo_AddSourceOption(info, source);
    for (k32s kind = QDK_ANCHOR_X; status == kOK && tree.anchoring && kind <= QDK_ANCHOR_Z; ++kind)
        status = QdkToolInfo_EnableAnchoring(info, kind, kTRUE);

    // Walks the order rather than the items, which is how ReplaceDefineTableOrder affects the
    // exported parameters. The default is published, not the current value.
    for (kSize k = 0; status == kOK && e->exported && k < e->order.size(); ++k)
    {
        const DefineItem& item = tree.items[(kSize)e->order[k]];
        QdkParamInfo param = nullptr;
        switch (item.kind)
        {
        case ItemKind::Bool:
        {
            const kBool value = item.defaultValue != 0 ? kTRUE : kFALSE;
            status = QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_BOOL, item.key.c_str(), item.label.c_str(), &value, &param);
            break;
        }
        case ItemKind::Int:
        {
            const k32s value = (k32s)item.defaultValue;
            status = QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_INT, item.key.c_str(), item.label.c_str(), &value, &param);
            if (status == kOK && item.limited) status = QdkParamInfo_SetMinInt(param, (k32s)item.minimum);
            if (status == kOK && item.limited) status = QdkParamInfo_SetMaxInt(param, (k32s)item.maximum);
            break;
        }
        case ItemKind::Float:
        {
            const k64f value = item.defaultValue;
            status = QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_FLOAT, item.key.c_str(), item.label.c_str(), &value, &param);
            if (status == kOK && item.limited) status = QdkParamInfo_SetMinFloat(param, item.minimum);
            if (status == kOK && item.limited) status = QdkParamInfo_SetMaxFloat(param, item.maximum);
            break;
        }
        }
        // An item without a unit holds an empty string, so its first character is the terminator
        // and no unit is set.
        if (status == kOK && item.units[0]) status = QdkParamInfo_SetUnits(param, item.units);
    }

    // Outputs are added in the order of tree.measurements, the same order in which
    // OutputMeasurements numbers its results. Inserting one in the middle would shift all later
    // values.
    for (kSize i = 0; status == kOK && i < tree.measurements.size(); ++i)
    {
        QdkToolOutputInfo output = nullptr;
        status = QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_MEASUREMENT, tree.measurements[i].c_str(), tree.measurements[i].c_str(), &output);
        if (status == kOK) status = QdkMeasurementInfo_SetValueType(output, tree.valueTypes[i]);
    }
    if (status == kOK)
    {
        QdkToolOutputInfo output = nullptr;
        status = QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "Surface", "Surface", &output);
        if (status == kOK) status = QdkToolDataOutputInfo_SetHasIntensity(output, kTRUE);
    }
    if (status != kOK) SetMessage(e, "describing the tool failed with %d", status);
    return status;
}

kFx(kStatus) QdkReliefIO_SetSensorFov(QdkReliefIO element, kPointer first, kPointer third)
{
    Trace("SetSensorFov");
    kFAULT_POINT("QdkReliefIO_SetSensorFov");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    e->fovFirst = first;
    e->fovThird = third;
    return kOK;
}

// Works in two directions. With update false, each item returns to its default and the default is
// written to the parameter; with update true, the parameter is read into the item, limited to its
// range. It stops at the first failing write, so later items then keep their earlier values.
kFx(kStatus) QdkReliefIO_UpdateConfig(QdkReliefIO element, QdkToolCfg config, kBool update)
{
    Trace("UpdateConfig(%d)", update);
    kFAULT_POINT("QdkReliefIO_UpdateConfig");
    Element* e = E(element);
    if (!e || !config) return kERROR_PARAMETER;
    e->message.clear();
    QdkParams params = QdkToolCfg_Parameters(config);
    kStatus status = kOK;
    for (DefineItem& item : e->tree.items)
    {
        QdkParam param = QdkParams_Find(params, item.key.c_str());
        if (!update)
        {
            // The item is reset even if the configuration has no such parameter, as when the items
            // were not exported.
            item.value = item.defaultValue;
            if (!param) continue;
            switch (item.kind)
            {
            case ItemKind::Bool: status = QdkParam_SetBool(param, item.value != 0 ? kTRUE : kFALSE); break;
            case ItemKind::Int: status = QdkParam_SetInt(param, (k32s)item.value); break;
            case ItemKind::Float: status = QdkParam_SetFloat(param, item.value); break;
            }
        }
        else if (param)
        {
            k64f value = 0.0;
            switch (item.kind)
            {
            case ItemKind::Bool: value = QdkParam_AsBool(param) ? 1.0 : 0.0; break;
            case ItemKind::Int: value = (k64f)QdkParam_AsInt(param); break;
            case ItemKind::Float: value = QdkParam_AsFloat(param); break;
            }
            // NaN needs its own test because both comparisons are false for it.
            if (item.limited && (value < item.minimum || value > item.maximum || std::isnan(value)))
            {
                // NaN has no nearest limit, so the default is used. Otherwise the nearer limit is
                // taken: a Frame Count of 100 becomes 64, and 0 becomes 1.
                const k64f clamped = std::isnan(value) ? item.defaultValue : value < item.minimum ? item.minimum : item.maximum;
                SetMessage(e, "%s %.10g is outside %.10g to %.10g, %.10g is used", item.label.c_str(), value, item.minimum, item.maximum, clamped);
                value = clamped;
                // Writes the corrected number back, so the configuration shows what is really
                // used. The call can still return kOK, and the message is then the only sign of
                // the change.
                status = item.kind == ItemKind::Int ? QdkParam_SetInt(param, (k32s)value) : QdkParam_SetFloat(param, value);
            }
            item.value = value;
        }
        // Runs in both directions. Items with display mode 1 are not touched here.
        if (status == kOK && param && item.displayMode == 0) status = QdkParam_SetUsed(param, kFALSE);
        if (status != kOK) return status;
    }
    return kOK;
}

// A message does not imply a failed call: UpdateConfig after a clamp and Apply on a surface
// without valid cells both leave one and return kOK.
kFx(kBool) QdkReliefIO_HasErrorMessage(QdkReliefIO element)
{
    Element* e = E(element);
    return e && !e->message.empty() ? kTRUE : kFALSE;
}

// The pointer refers to the element's own string, so it must be read or copied before the next
// call that clears or replaces the message.
kFx(const kChar*) QdkReliefIO_ErrorMessage(QdkReliefIO element)
{
    Element* e = E(element);
    return e ? e->message.c_str() : "";
}

/* ---- frames --------------------------------------------------------------------------------------------- */

kFx(kBool) QdkReliefIO_MulitFramsUsed(QdkReliefIO element)
{
    Element* e = E(element);
    // Reports the switch alone. With a Frame Count of 1 this is true although the frames are
    // processed singly.
    return e && RoleValue(e, Role::MultiFrames, 0) != 0 ? kTRUE : kFALSE;
}

kFx(k32s) QdkReliefIO_FrameCount(QdkReliefIO element)
{
    Element* e = E(element);
    return e ? FrameCountOf(e) : 0;
}

kFx(k32s) QdkReliefIO_FrameIndex(QdkReliefIO element)
{
    Element* e = E(element);
    return e ? e->frameIndex : 0;
}

kFx(kStatus) QdkReliefIO_SetFrameIndex(QdkReliefIO element, k32s index)
{
    Trace("SetFrameIndex(%d)", index);
    kFAULT_POINT("QdkReliefIO_SetFrameIndex");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    e->frameIndex = index;
    return kOK;
}

kFx(kStatus) QdkReliefIO_StepFrameIndex(QdkReliefIO element)
{
    Trace("StepFrameIndex");
    kFAULT_POINT("QdkReliefIO_StepFrameIndex");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    // Stops at the largest 32-bit value, since stepping past it would be a signed overflow.
    if (e->frameIndex < 0x7FFFFFFF) ++e->frameIndex;
    return kOK;
}

kFx(kBool) QdkReliefIO_StartEenabled(QdkReliefIO element)
{
    Element* e = E(element);
    return e && RoleValue(e, Role::Start, 1) != 0 ? kTRUE : kFALSE;
}

kFx(kBool) QdkReliefIO_IsComplate(QdkReliefIO element)
{
    Element* e = E(element);
    return e && e->complete ? kTRUE : kFALSE;
}

// The flag is stored for the caller to read back; CheckInputData and Apply neither set it nor look
// at it.
kFx(kStatus) QdkReliefIO_SetIsComplate(QdkReliefIO element, kBool complete)
{
    Trace("SetIsComplate(%d)", complete);
    kFAULT_POINT("QdkReliefIO_SetIsComplate");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    e->complete = complete != kFALSE;
    return kOK;
}

kFx(kBool) QdkReliefIO_AnchorEnabled(QdkReliefIO element)
{
    Element* e = E(element);
    // A tree without the AnchorEnabled item, such as the alignment tree, gives true through the
    // fallback.
    return e && RoleValue(e, Role::AnchorEnabled, 1) != 0 ? kTRUE : kFALSE;
}

kFx(kStatus) QdkReliefIO_SetToolConfigInfo(QdkReliefIO element, QdkToolCfg config, QdkToolInput input, QdkToolOutput output)
{
    Trace("SetToolConfigInfo");
    kFAULT_POINT("QdkReliefIO_SetToolConfigInfo");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    return TakeFrameInfo(e, config, input, output);
}

// Takes in one frame: it keeps the output, finds the surface of the configured source, reads the
// anchors, copies the surface and, in multi-frame mode, adds it to the collection. The caller sets
// the frame index beforehand, and Apply follows when enough frames are in.
kFx(kStatus) QdkReliefIO_CheckInputData(QdkReliefIO element, QdkToolCfg config, QdkToolInput input, QdkToolOutput output)
{
    Trace("CheckInputData");
    kFAULT_POINT("QdkReliefIO_CheckInputData");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    e->message.clear();
    kStatus status = TakeFrameInfo(e, config, input, output);
    if (status != kOK) return status;

    QdkInputItem item = QdkToolInput_Find(input, e->source);
    if (!item || QdkDataInfo_Type(QdkInputItem_Info(item)) != QDK_DATA_TYPE_UNIFORM_SURFACE)
    {
        SetMessage(e, "no surface at source %d", e->source);
        return kERROR_NOT_FOUND;
    }

    kPoint3d64f shift{0, 0, 0};
    if (RoleValue(e, Role::FollowAnchor, 0) != 0)
    {
        k64f* axes[3] = {&shift.x, &shift.y, &shift.z};
        for (k32s kind = QDK_ANCHOR_X; kind <= QDK_ANCHOR_Z; ++kind)
        {
            // An axis without an enabled anchor keeps shift 0. An enabled anchor without a
            // position ends the call with kERROR_ANCHOR instead of placing the surface wrongly.
            if (!QdkToolInput_IsAnchorEnabled(input, kind)) continue;
            if (!QdkToolInput_IsAnchorSet(input, kind))
            {
                SetMessage(e, "the anchor position is missing");
                return kERROR_ANCHOR;
            }
            *axes[kind] = QdkToolInput_AnchorValue(input, kind);
        }
    }
    status = CopyFrame(e, item);
    if (status != kOK) return status;
    // Stored only after the copy has succeeded, so that the shift and the frame belong together.
    e->anchorShift = shift;

    if (MultiFrameMode(e) && e->frameIndex >= 0 && e->frameIndex < FrameCountOf(e))
    {
        const kSize index = (kSize)e->frameIndex;
        const Grid& g = e->frame;
        try
        {
            // Only ever grows, so raising the frame count during a collection keeps the marks
            // already made.
            if (e->collected.size() < (kSize)FrameCountOf(e)) e->collected.resize((kSize)FrameCountOf(e), false);
            // A repeated index adds nothing to the sums, but the copy above has already replaced
            // the frame, so Apply takes offset and intensity from this later one.
            if (e->collected[index]) return kOK;
            // The first collected frame fixes size and scale and zeroes the sums and counts. Later
            // frames have to match it exactly or are refused with kERROR_MISMATCH, which leaves
            // the collection as it was.
            if (e->collectedCount == 0)
            {
                e->collectionGrid.columns = g.columns;
                e->collectionGrid.rows = g.rows;
                e->collectionGrid.scale = g.scale;
                e->sums.assign(g.heights.size(), 0);
                e->counts.assign(g.heights.size(), 0);
            }
            else if (!SameGrid(e->collectionGrid, g))
            {
                SetMessage(e, "frame %d is %zu x %zu, the collected frames %zu x %zu", e->frameIndex, g.columns, g.rows,
                           e->collectionGrid.columns, e->collectionGrid.rows);
                return kERROR_MISMATCH;
            }
        }
        catch (const std::bad_alloc&)
        {
            // An allocation may have failed between sizing the sums and the counts, so everything
            // is dropped rather than left with unequal lengths.
            ClearCollection(e);
            SetMessage(e, "out of memory for the collection");
            return kERROR_MEMORY;
        }
        // At most 64 frames: the sums stay within 32 bits, the counts within 8.
        const k16s* h = g.heights.data();
        k32s* sum = e->sums.data();
        k8u* count = e->counts.data();
        for (kSize cell = 0; cell < g.heights.size(); ++cell)
        {
            // Null cells add to neither sum nor count, so the mean is taken over the frames that
            // saw the cell. Heights 10, null and 13 give sum 23 and count 2, which RoundMean turns
            // into 12.
            if (h[cell] == kNullHeight) continue;
            sum[cell] += h[cell];
            ++count[cell];
        }
        // Marked only after the sums are complete, so a frame refused above can be sent again
        // under the same index.
        e->collected[index] = true;
        ++e->collectedCount;
    }
    return kOK;
}

// Begins a new collection. The frame index is not reset here; the caller does that with
// SetFrameIndex.
kFx(kStatus) QdkReliefIO_StartProcessing(QdkReliefIO element)
{
    Trace("StartProcessing");
    kFAULT_POINT("QdkReliefIO_StartProcessing");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    e->message.clear();
    ClearCollection(e);
    e->processing = true;
    return kOK;
}

kFx(kStatus) QdkReliefIO_StopProcessing(QdkReliefIO element)
{
    Trace("StopProcessing");
    kFAULT_POINT("QdkReliefIO_StopProcessing");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    e->processing = false;
    return kOK;
}

// Builds the result from the current frame or from the mean of the collection, moves it by the
// source's offsets and the anchor shift, then computes the centroid and counts. It reads the frame
// and collection without changing them, so it can be called again after further frames.
kFx(kStatus) QdkReliefIO_Apply(QdkReliefIO element)
{
    Trace("Apply");
    kFAULT_POINT("QdkReliefIO_Apply");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    // Cleared first, so that a failure on any path below leaves no earlier result to be sent as if
    // it were new.
    e->hasResult = false;
    if (!e->hasFrame)
    {
        SetMessage(e, "no frame to apply");
        return kERROR_STATE;
    }

    Grid& out = e->result;
    kSize frames = 1;
    try
    {
        if (MultiFrameMode(e))
        {
            if (e->collectedCount == 0)
            {
                SetMessage(e, "no frame collected");
                return kERROR_STATE;
            }
            // The number actually collected, which may be below Frame Count; a partial collection
            // is averaged as it stands.
            frames = e->collectedCount;
            const Grid& grid = e->collectionGrid;
            out.columns = grid.columns;
            out.rows = grid.rows;
            out.scale = grid.scale;
            // The collection keeps no offset, so the mean takes the position of the latest frame.
            out.offset = e->frame.offset;
            // Intensity is not averaged; the latest frame supplies it. That frame can have another
            // size when it was refused as a mismatch, and its intensity is then left out.
            out.intensity = SameGrid(e->frame, grid) ? e->frame.intensity : std::vector<k8u>();
            out.heights.resize(grid.columns * grid.rows);
            for (kSize cell = 0; cell < out.heights.size(); ++cell)
                out.heights[cell] = e->counts[cell] ? RoundMean(e->sums[cell], e->counts[cell]) : kNullHeight;
        }
        else
        {
            out = e->frame;
        }
    }
    catch (const std::bad_alloc&)
    {
        SetMessage(e, "out of memory for the result");
        return kERROR_MEMORY;
    }

    // Added to an offset freshly copied above, so repeated calls do not pile up the shift. With a
    // source that has no offset item of its own, the fallback of 0 applies.
    out.offset.x += RoleValue(e, Role::OffsetX, 0, e->source) + e->anchorShift.x;
    out.offset.y += RoleValue(e, Role::OffsetY, 0, e->source) + e->anchorShift.y;
    out.offset.z += RoleValue(e, Role::OffsetZ, 0, e->source) + e->anchorShift.z;

    // Centroid in raw units first, then in mm.
    k64f sumC = 0, sumR = 0, sumH = 0;
    k64u valid = 0;
    for (kSize r = 0; r < out.rows; ++r)
    {
        const k16s* row = out.heights.data() + r * out.columns;
        for (kSize c = 0; c < out.columns; ++c)
        {
            if (row[c] == kNullHeight) continue;
            sumC += (k64f)c;
            sumR += (k64f)r;
            sumH += (k64f)row[c];
            ++valid;
        }
    }
    const k64f minimum = RoleValue(e, Role::MinValidCells, 0);
    // With the default minimum of 1, a surface of null cells only ends here with
    // kERROR_INCOMPLETE. A minimum of 0 lets it through to the branch without valid cells below.
    if ((k64f)valid < minimum)
    {
        SetMessage(e, "%llu valid cells, %g needed", (unsigned long long)valid, minimum);
        return kERROR_INCOMPLETE;
    }
    if (valid)
    {
        // The mean column index is scaled to millimetres and then moved by the offset. Valid cells
        // in columns 1 and 3 with scale 0.5 and offset 10 give 10 + 4 / 2 * 0.5 = 11.
        e->values[0] = out.offset.x + sumC / (k64f)valid * out.scale.x;
        e->values[1] = out.offset.y + sumR / (k64f)valid * out.scale.y;
        e->values[2] = out.offset.z + sumH / (k64f)valid * out.scale.z;
    }
    else
    {
        // -DBL_MAX stands for a missing value, and OutputMeasurements turns it into the missing
        // decision. It also avoids dividing by zero cells. The call still succeeds, and ValidCells
        // is sent as 0.
        e->values[0] = e->values[1] = e->values[2] = -DBL_MAX;
        SetMessage(e, "the surface has no valid cell");
    }
    e->values[3] = (k64f)valid;
    e->values[4] = (k64f)frames;
    e->hasResult = true;
    return kOK;
}

// Sends a surface of 0 x 0 cells and needs no frame or result, only a live output.
kFx(kStatus) QdkReliefIO_OutputEmptySurface(QdkReliefIO element)
{
    Trace("OutputEmptySurface");
    kFAULT_POINT("QdkReliefIO_OutputEmptySurface");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    kObject output = LiveOutput(e);
    if (!output) return kERROR_STATE;
    kObject message = nullptr;
    return QdkToolOutput_InitSurfaceAt(output, 0, 0, 0, &message);
}

// Sends what the last Apply computed. The mode is a bit mask, so values and surface can be
// requested in one call or separately; the result is kept and can be sent again.
kFx(kStatus) QdkReliefIO_OutputMeasurements(QdkReliefIO element, k32s mode)
{
    Trace("OutputMeasurements(%d)", mode);
    kFAULT_POINT("QdkReliefIO_OutputMeasurements");
    Element* e = E(element);
    if (!e) return kERROR_PARAMETER;
    kObject output = LiveOutput(e);
    if (!output)
    {
        SetMessage(e, "no output to send to");
        return kERROR_STATE;
    }
    if (!e->hasResult)
    {
        SetMessage(e, "nothing computed to send");
        return kERROR_STATE;
    }
    kStatus status = kOK;
    if (mode & QDK_RELIEF_OUTPUT_VALUES)
    {
        // By position, as the platform addresses measurements; names may have been changed.
        QdkToolCfg config = QdkToolOutput_Config(output);
        const kSize count = QdkToolCfg_MeasurementCount(config);
        // Bounded by both counts, because the configuration may hold fewer measurements than the
        // tree. The tree has at most five, which is the size of values[].
        for (kSize i = 0; status == kOK && i < count && i < e->tree.measurements.size(); ++i)
        {
            // A disabled measurement is skipped but keeps its position, so the results after it
            // still carry the right index.
            if (!QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(config, i))) continue;
            const k64f value = e->values[i];
            status = QdkToolOutput_SetResult(output, (k32s)i, value, value == -DBL_MAX ? QDK_DECISION_MISSING : QDK_DECISION_VALID);
        }
    }
    if (status == kOK && (mode & QDK_RELIEF_OUTPUT_SURFACE))
    {
        const Grid& g = e->result;
        // The mean's own grids first, so that a failure sends no surface at all.
        const kAlloc alloc = kObject_Alloc(output);
        kArray2 heights = nullptr, intensity = nullptr;
        // The copy below fills rows * columns bytes, so intensity is used only when it has exactly
        // one byte per height.
        const bool withIntensity = !g.intensity.empty() && g.intensity.size() == g.heights.size();
        status = kArray2_Construct(&heights, kTypeOf(k16s), 0, 0, alloc);
        // The array takes rows first and then columns, while InitSurfaceAt below takes columns
        // first.
        if (status == kOK) status = kArray2_Allocate(heights, kTypeOf(k16s), g.rows, g.columns);
        if (status == kOK && !g.heights.empty()) std::memcpy(kArray2_Data(heights), g.heights.data(), g.heights.size() * sizeof(k16s));
        if (status == kOK && withIntensity)
        {
            status = kArray2_Construct(&intensity, kTypeOf(k8u), 0, 0, alloc);
            if (status == kOK) status = kArray2_Allocate(intensity, kTypeOf(k8u), g.rows, g.columns);
            if (status == kOK) std::memcpy(kArray2_Data(intensity), g.intensity.data(), g.intensity.size());
        }
        kObject message = nullptr;
        if (status == kOK) status = QdkToolOutput_InitSurfaceAt(output, 0, g.columns, g.rows, &message);
        // If no message comes back, there is nothing to fill, and the surface part ends without an
        // error.
        if (status == kOK && message)
        {
            status = QvSurfaceMsg_SetPointsArray(message, heights);
            // The intensity is set only if the message was created with room for it.
            if (status == kOK && intensity && QvSurfaceMsg_HasIntensity(message)) status = QvSurfaceMsg_SetIntensityArray(message, intensity);
            if (status == kOK) status = QvSurfaceMsg_SetScale(message, &g.scale);
            if (status == kOK) status = QvSurfaceMsg_SetOffset(message, &g.offset);
        }
        // Reached on success and failure alike, and it drops this function's own references to the
        // two arrays.
        if (heights) kObject_Destroy(heights);
        if (intensity) kObject_Destroy(intensity);
    }
    if (status != kOK) SetMessage(e, "sending the outputs failed with %d", status);
    return status;
}

/* ---- inspection --------------------------------------------------------------------------------------- */

kFx(k32s) QdkReliefIO_TreeId(QdkReliefIO element)
{
    Element* e = E(element);
    return e ? e->tree.id : 0;
}

kFx(kSize) QdkReliefIO_DefineItemCount(QdkReliefIO element)
{
    Element* e = E(element);
    return e ? e->tree.items.size() : 0;
}

// The index is the position in the tree, not in the export order. The pointer stays valid until
// the tree is replaced; an index past the end gives an empty string.
kFx(const kChar*) QdkReliefIO_DefineItemKey(QdkReliefIO element, kSize index)
{
    Element* e = E(element);
    return e && index < e->tree.items.size() ? e->tree.items[index].key.c_str() : "";
}

kFx(kSize) QdkReliefIO_DefineOrderCount(QdkReliefIO element)
{
    Element* e = E(element);
    return e ? e->order.size() : 0;
}

// Gives the item index at an export position, or -1 past the end, which no valid order contains.
kFx(k16s) QdkReliefIO_DefineOrderAt(QdkReliefIO element, kSize position)
{
    Element* e = E(element);
    return e && position < e->order.size() ? e->order[position] : (k16s)-1;
}

// Returns -1 for an unknown name, which cannot be confused with the modes 0 and 1.
kFx(k32s) QdkReliefIO_DefineDisplayMode(QdkReliefIO element, const kChar* name)
{
    Element* e = E(element);
    const DefineItem* item = e ? FindKey(e, name) : nullptr;
    return item ? item->displayMode : -1;
}

kFx(kBool) QdkReliefIO_DefineItemsExported(QdkReliefIO element)
{
    Element* e = E(element);
    return e && e->exported ? kTRUE : kFALSE;
}

kFx(kStatus) QdkReliefIO_SensorFov(QdkReliefIO element, kPointer* first, kPointer* third)
{
    Element* e = E(element);
    if (!e || !first || !third) return kERROR_PARAMETER;
    *first = e->fovFirst;
    *third = e->fovThird;
    return kOK;
}

// Switching tracing off keeps the lines already recorded; only QdkReliefIOTrace_Clear removes
// them.
kFx(void) QdkReliefIOTrace_Enable(kBool enabled)
{
    traceOn.store(enabled != kFALSE);
}

kFx(void) QdkReliefIOTrace_Clear(void)
{
    std::lock_guard<std::mutex> lock(TraceMutex());
    TraceLines().clear();
}

kFx(kSize) QdkReliefIOTrace_Count(void)
{
    std::lock_guard<std::mutex> lock(TraceMutex());
    return TraceLines().size();
}

// The pointer refers to the stored line, and the lock ends with the return, so it should be read
// before the list is cleared or another call is traced.
kFx(const kChar*) QdkReliefIOTrace_At(kSize index)
{
    std::lock_guard<std::mutex> lock(TraceMutex());
    return index < TraceLines().size() ? TraceLines()[index].c_str() : "";
}
