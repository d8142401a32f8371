// Collects the cells of a rectangle that a mask selects from one surface layer and appends them to
// a typed list as raw samples, scaled heights or points. GetPointsFromROI checks its arguments,
// then has the thread pool run ParallelCallback_GetPointsFromROI over slices of rows. Each worker
// writes to its own list in the shared receiver, so no lock is needed. The worker lists are joined
// in worker order after the parallel run, and GetItem decides what one cell becomes.
#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>
#include <kApi/kParallel.h>
#include <kApi/kThreadPool.h>
#include <Qo/QoException.h>

namespace Qvl
{
/* The list reservation belongs to the vision utilities and reports under their path. */
#define QvlUtilsTest(EXPR) \
    do { kStatus qvlStatus_ = (EXPR); \
         if (qvlStatus_ != kOK) throw Qo::Exception(__LINE__, "QdkVisionLib/Utils/Utils", qvlStatus_, __func__); } while (0)

template <> unsigned char GetItem<unsigned char>(int, int, short value, const kPoint3d64f&, const kPoint3d64f&)
{
    // The sample arrives widened to a short, and the mask takes its low byte back, so 200 stays
    // 200.
    return (unsigned char)(value & 0xFF);
}

template <> short GetItem<short>(int, int, short value, const kPoint3d64f&, const kPoint3d64f&)
{
    return value;
}

// Only the z terms are used: with offset.z 10 and scale.z 0.5, a value of 4 gives 12.
template <> double GetItem<double>(int, int, short value, const kPoint3d64f& offset, const kPoint3d64f& scale)
{
    return offset.z + (double)value * scale.z;
}

template <> kPoint3d32s GetItem<kPoint3d32s>(int x, int y, short value, const kPoint3d64f&, const kPoint3d64f&)
{
    return kPoint3d32s{x, y, (k32s)value};
}

template <> kPoint3d64f GetItem<kPoint3d64f>(int x, int y, short value, const kPoint3d64f& offset, const kPoint3d64f& scale)
{
    return kPoint3d64f{offset.x + (double)x * scale.x, offset.y + (double)y * scale.y, offset.z + (double)value * scale.z};
}

// The receiver owns lists, while rect, offset and scale will point at variables of the caller,
// which must outlive the parallel run.
ParallelReceiver_GetPointsFromROI::ParallelReceiver_GetPointsFromROI()
    : mask(), rect(nullptr), offset(nullptr), scale(nullptr), lists(new std::vector<Qo::Object<void*>>(1))
{
}

ParallelReceiver_GetPointsFromROI::~ParallelReceiver_GetPointsFromROI()
{
    if (lists)
    {
        for (Qo::Object<void*>& list : *lists) list.Reset();
        delete lists;
    }
    mask.Reset();
}

// Returns the address where n more items can be written, creating the list if *list is null. The
// count is not raised: the caller writes first and then resizes. A list of 3 items with n = 5 is
// reserved to 8, and the result points at index 3. A null list pointer or another item type gives
// nullptr, while a failed construction or reservation throws.
template <typename T>
T* CheckAndReservekArrayList(void** list, unsigned int n, void* allocator)
{
    if (!list) return nullptr;
    const kType type = GetkType<T>();
    if (!*list)
    {
        // Built in a local first, so that *list stays null if the construction throws.
        void* created = nullptr;
        QvlUtilsTest(kArrayList_Construct(&created, type, (kSize)n, allocator));
        *list = created;
        return (T*)kArrayList_Data(created);
    }
    if (!kObject_Is(*list, kTypeOf(kArrayList)) || kArrayList_ItemType(*list) != type) return nullptr;
    const kSize count = kArrayList_Count(*list);
    QvlUtilsTest(kArrayList_Reserve(*list, count + (kSize)n));
    T* data = (T*)kArrayList_Data(*list);
    return data ? data + count : nullptr;
}

// The template body is in this source file, so other files can link only against the item types
// instantiated here.
template unsigned char* CheckAndReservekArrayList<unsigned char>(void**, unsigned int, void*);
template short* CheckAndReservekArrayList<short>(void**, unsigned int, void*);
template double* CheckAndReservekArrayList<double>(void**, unsigned int, void*);
template kPoint3d32s* CheckAndReservekArrayList<kPoint3d32s>(void**, unsigned int, void*);
template kPoint3d64f* CheckAndReservekArrayList<kPoint3d64f>(void**, unsigned int, void*);

namespace
{
/* Which layer an instance reads, and of what item. */
template <typename T> struct PointSource { static const size_t layer = 0; typedef k16s Item; };
template <> struct PointSource<unsigned char> { static const size_t layer = 1; typedef k8u Item; };
}

template <typename T>
kStatus ParallelCallback_GetPointsFromROI(void* receiver, void* context, kParallelArgs* args)
{
    typedef typename PointSource<T>::Item Item;
    ParallelReceiver_GetPointsFromROI* r = (ParallelReceiver_GetPointsFromROI*)receiver;
    void* layer = kParallelArgs_Context(args);
    (void)context;
    // The worker index picks the list that this call alone may touch. Appending, rather than
    // starting afresh, keeps earlier items if the same worker is handed another slice.
    const kSize worker = kParallelArgs_WorkerIndex(args);
    const Rect2d<int>& rect = *r->rect;
    const kSize begin = kParallelArgs_Begin(args, 0, (kSize)rect.height);
    const kSize end = kParallelArgs_End(args, 0, (kSize)rect.height);

    Qo::Object<void*>& list = (*r->lists)[worker];
    const kSize width = (kSize)rect.width;
    // Reserves for the worst case, in which the mask selects the whole slice, so the loop below
    // needs no check for room.
    T* out = CheckAndReservekArrayList<T>(list.Address(), (unsigned int)((end - begin) * width), kNULL);
    void* handle = list.Get();
    kSize count = kArrayList_Count(handle);
    if (!out) return kOK;   // an empty slice on a list without room
    T* next = out;

    const k8u* mask = (const k8u*)kArray2_Data(r->mask.Get());
    const Item* data = (const Item*)kArray2_Data(layer);
    const kSize pitch = kArray2_Length(layer, 1);
    const kPoint3d64f& offset = *r->offset;
    const kPoint3d64f& scale = *r->scale;

    for (kSize row = begin; row < end; ++row)
    {
        // The mask is indexed from the corner of the rectangle, the layer from its own origin.
        // With rect.x 10, rect.y 20 and width 4, row 1 and c 2 read mask cell 6 and the layer at
        // row 21, column 12; the item gets x 12 and y 21.
        const k8u* m = mask + row * width;
        const Item* v = data + ((kSize)rect.y + row) * pitch + (kSize)rect.x;
        const int y = rect.y + (int)row;
        for (kSize c = 0; c < width; ++c)
        {
            if (m[c] == 0) continue;
            *next++ = GetItem<T>(rect.x + (int)c, y, (short)v[c], offset, scale);
        }
    }

    // The count grows by the items written, not by the number reserved, so cells that the mask
    // left out leave no gaps.
    count += (kSize)(next - out);
    QoTest(kArrayList_Resize(handle, count));
    return kOK;
}

template kStatus ParallelCallback_GetPointsFromROI<unsigned char>(void*, void*, kParallelArgs*);
template kStatus ParallelCallback_GetPointsFromROI<short>(void*, void*, kParallelArgs*);
template kStatus ParallelCallback_GetPointsFromROI<double>(void*, void*, kParallelArgs*);
template kStatus ParallelCallback_GetPointsFromROI<kPoint3d32s>(void*, void*, kParallelArgs*);
template kStatus ParallelCallback_GetPointsFromROI<kPoint3d64f>(void*, void*, kParallelArgs*);

template <typename T>
void GetPointsFromROI(const Surface& surface, Rect2d<int> rect, Qo::Object<void*> mask, void** list)
{
    typedef typename PointSource<T>::Item Item;
    // Unsuitable arguments end the call silently with the list untouched; exceptions come only
    // from failing library calls further down.
    if (mask.IsNull() || rect.width < 1 || !list || rect.height < 1) return;
    void* cells = mask.Get();
    if (!kObject_Is(cells, kTypeOf(kArray2)) || kArray2_ItemSize(cells) != sizeof(k8u)) return;
    if (kArray2_Length(cells, 0) != (kSize)rect.height || kArray2_Length(cells, 1) != (kSize)rect.width) return;
    if ((k64u)rect.width * (k64u)rect.height > 0xFFFFFFFFull) return;   // reservations count in 32 bits

    const size_t index = PointSource<T>::layer;
    if (surface.layers.size() <= index || surface.layers[index].IsNull()) return;
    Qo::Object<void*> layer = surface.layers[index];
    void* data = layer.Get();
    if (!kObject_Is(data, kTypeOf(kArray2)) || kArray2_ItemSize(data) != sizeof(Item)) return;

    // Only a rectangle inside the layer, and only an output list that can take T.
    if (rect.x < 0 || rect.y < 0) return;
    if ((k64s)rect.x + rect.width > (k64s)kArray2_Length(data, 1)) return;
    if ((k64s)rect.y + rect.height > (k64s)kArray2_Length(data, 0)) return;
    if (*list && (!kObject_Is(*list, kTypeOf(kArrayList)) || kArrayList_ItemType(*list) != GetkType<T>())) return;

    ParallelReceiver_GetPointsFromROI receiver;
    receiver.mask = mask;
    receiver.rect = &rect;
    receiver.offset = &surface.offset;
    receiver.scale = &surface.scale;
    // The vector gets its final size before the run, since the workers index it concurrently and a
    // resize would move the elements under them.
    kSize workers = kThreadPool_Count(kThreadPool_Default());
    receiver.lists->resize(workers > 0 ? workers : 1);

    QoTest(kParallel_Execute(ParallelCallback_GetPointsFromROI<T>, &receiver, data));

    kSize total = 0;
    for (const Qo::Object<void*>& w : *receiver.lists)
    {
        if (!w.IsNull()) total += kArrayList_Count(w.Get());
    }

    // Null only for an empty list without room, the type having been checked above.
    T* out = CheckAndReservekArrayList<T>(list, (unsigned int)total, kNULL);
    if (!out) return;
    // Items already in the caller's list are kept: with 3 there and 5 found, the copies fill
    // indices 3 to 7 and the resize sets the count to 8.
    const kSize before = kArrayList_Count(*list);
    T* next = out;
    for (const Qo::Object<void*>& w : *receiver.lists)
    {
        if (w.IsNull()) continue;
        const kSize n = kArrayList_Count(w.Get());
        if (n == 0) continue;
        QoTest(kMemCopy(next, kArrayList_Data(w.Get()), n * sizeof(T)));
        next += n;
    }
    QoTest(kArrayList_Resize(*list, before + total));
}

template void GetPointsFromROI<unsigned char>(const Surface&, Rect2d<int>, Qo::Object<void*>, void**);
template void GetPointsFromROI<short>(const Surface&, Rect2d<int>, Qo::Object<void*>, void**);
template void GetPointsFromROI<double>(const Surface&, Rect2d<int>, Qo::Object<void*>, void**);
template void GetPointsFromROI<kPoint3d32s>(const Surface&, Rect2d<int>, Qo::Object<void*>, void**);
template void GetPointsFromROI<kPoint3d64f>(const Surface&, Rect2d<int>, Qo::Object<void*>, void**);
}
