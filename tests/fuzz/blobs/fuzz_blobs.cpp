/* The helper library's serialized blob list: any bytes give records or a failing status, also
 * with one of its platform calls failing. Records read from a whole list serialize again, and
 * those bytes read back to the same records. */
#include "fuzz/FuzzSupport.h"

#include <QdkHelperLib/GenericBlob.h>
#include <kApi/kApi.h>
#include <kApi/kArray1.h>
#include <kApi/kObject.h>

#include <cstring>
#include <vector>

namespace
{
// Records are compared by bytes, not with ==, so a NaN matches the same NaN bits, while 0.0 and
// -0.0 count as different. Only the contour point count is compared as a number.
bool Same(const BlobProperty& a, const BlobProperty& b)
{
    auto bits = [](const void* x, const void* y, std::size_t n) { return std::memcmp(x, y, n) == 0; };
    const k64f fa[] = {a.GetArea(), a.GetAspect(), a.GetCenterHeight(), a.GetAngle(), a.GetWidth(), a.GetLength()};
    const k64f fb[] = {b.GetArea(), b.GetAspect(), b.GetCenterHeight(), b.GetAngle(), b.GetWidth(), b.GetLength()};
    if (!bits(fa, fb, sizeof(fa))) return false;
    if (!bits(&a.GetCenter(), &b.GetCenter(), sizeof(kPoint32f)) ||
        !bits(&a.GetCenterHoriz(), &b.GetCenterHoriz(), sizeof(kPoint32f)) ||
        !bits(&a.GetCenterContourPts(), &b.GetCenterContourPts(), sizeof(kPoint32f)) ||
        !bits(a.GetMinAreaRectCorners(), b.GetMinAreaRectCorners(), sizeof(kPoint32f) * 4) ||
        !bits(&a.GetBoundingBox(), &b.GetBoundingBox(), sizeof(kRect32s)) || a.GetContourPtCount() != b.GetContourPtCount())
        return false;
    const std::vector<kPoint64f>* pa = a.GetContourPoints();
    const std::vector<kPoint64f>* pb = b.GetContourPoints();
    // A missing contour list and an empty one count as the same, with size 0. The na == 0 test
    // must come before the byte comparison, which would otherwise dereference a null pa or pb.
    const std::size_t na = pa ? pa->size() : 0, nb = pb ? pb->size() : 0;
    return na == nb && (na == 0 || bits(pa->data(), pb->data(), na * sizeof(kPoint64f)));
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<BlobProperty> records;
    kStatus status = kERROR;
    // The failing branch compares against status and records, which the plain branch sets, so it
    // relies on the plain read having run before it.
    fuzz::WithOneCallFailing(data, size, [&](bool failing) {
        if (!failing)
        {
            records.clear();
            status = DeserializeBlobs(records, size ? data : nullptr, size);
            return;
        }
        /* With a platform call failing: a failure, or the records of the plain read. */
        std::vector<BlobProperty> got;
        // A failure status is accepted at any point; only a read that claims success is held to
        // the plain result. The count is checked before the loop, which indexes records by
        // positions of got.
        if (DeserializeBlobs(got, size ? data : nullptr, size) != kOK) return;
        fuzz::Check(status == kOK, "a failing call turned a refused list into records");
        fuzz::Check(got.size() == records.size(), "a failing call changed the records");
        for (std::size_t i = 0; i < got.size(); ++i) fuzz::Check(Same(got[i], records[i]), "a failing call changed a record");
    });
    if (status != kOK) return 0;

    kArray1 bytes = kNULL;
    // This holds for an accepted list of zero records too: it must still give an array, not null.
    fuzz::Check(SerializeBlobs(records, &bytes) == kOK && bytes, "records read do not serialize");
    std::vector<BlobProperty> again;
    fuzz::Check(DeserializeBlobs(again, kArray1_Data(bytes), kArray1_Count(bytes)) == kOK, "own bytes do not read");
    fuzz::Check(again.size() == records.size(), "own bytes give another count");
    for (std::size_t i = 0; i < records.size(); ++i) fuzz::Check(Same(records[i], again[i]), "a record changed");
    // The array is this function's to destroy, and only after the second read, which takes its
    // data directly.
    kObject_Destroy(bytes);
    return 0;
}
