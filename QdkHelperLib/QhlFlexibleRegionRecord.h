/* What the surface and profile run records share of their extra-parameter handling. Statuses
 * come back to the record, so that each throws under its own source path and method. */
#ifndef QHL_FLEXIBLE_REGION_RECORD_H
#define QHL_FLEXIBLE_REGION_RECORD_H

#include <QdkHelperLib/QhlFlexibleRegionCommon.h>
#include <kApi/kArray1.h>
#include <kApi/kObject.h>

#include <algorithm>
#include <utility>

namespace QhlFlexibleRegionRecord
{
/* Copies the values of one extra parameter, at most one per region record, into dest. */
inline kStatus CopySpecificValues(const QhlFlexibleRegionSpecParamInfo& entry, kSize recordCount, void* dest)
{
    if (entry.values.IsNull()) return kOK;

    kSize itemSize = 0;
    switch (entry.kind)
    {
    case 0: itemSize = sizeof(k64f); break;
    case 1: itemSize = sizeof(kBool); break;
    case 2:
    case 3: itemSize = sizeof(k32s); break;
    default: return kERROR_PARAMETER;
    }
    // An entry set from outside may hold another item type or fewer items than there are records.
    if (kArray1_ItemSize(entry.values) != itemSize) return kERROR_PARAMETER;
    const kSize count = std::min<kSize>(recordCount, kArray1_Count(entry.values));
    if (count == 0) return kOK;
    return kMemCopy(dest, kArray1_Data(entry.values), count * itemSize);
}

/* Replaces target by entry, releasing the values target held. */
inline kStatus ReplaceSpecificParam(QhlFlexibleRegionSpecParamInfo& target, const QhlFlexibleRegionSpecParamInfo& entry)
{
    QhlFlexibleRegionSpecParamInfo incoming = entry;   // shares, so setting an entry to itself is safe
    void* previous = target.values.Detach();
    target.kind = incoming.kind;
    target.values = std::move(incoming.values);
    return previous ? kObject_Destroy(previous) : kOK;
}
}

#endif
