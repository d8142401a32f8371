/* What the surface and profile run records share: their accessors and their extra-parameter
 * handling. The records are plain classes whose members are exported under their own names, so
 * the accessors are written once here and stamped into each class by the two macros below;
 * failures throw under the source path and method of the file that stamps the definitions. */
#ifndef QHL_FLEXIBLE_REGION_RECORD_H
#define QHL_FLEXIBLE_REGION_RECORD_H

#include <QdkHelperLib/QhlFlexibleRegionCommon.h>
#include <kApi/kArray1.h>
#include <kApi/kObject.h>

#include <Qo/QoException.h>

#include <algorithm>
#include <utility>
#include <vector>

/* Declares, in a class with the members `inputCount`, `regions` (a vector of ITEM) and
 * `specificParams`, the accessors of a run record. */
#define QHL_FLEXIBLE_REGION_RUN_RECORD_ACCESSORS(ITEM)                                            \
    /* Frees every record and value array (storage included); inputCount and roi stay. */        \
    void Clear();                                                                                \
                                                                                                 \
    int GetInputCount() const;                                                                   \
    void SetInputCount(int count);                                                               \
                                                                                                 \
    /* Record i; an index past the end throws kERROR_PARAMETER. */                               \
    unsigned int GetRegionCount() const;                                                         \
    const ITEM& GetGeneralParam(unsigned int i) const;                                           \
    void SetGeneralParam(unsigned int i, const ITEM& record);                                    \
    void AddGeneralParam(const ITEM& record);                                                    \
    void AddGeneralParam(ITEM&& record);                                                         \
                                                                                                 \
    unsigned int GetSpecificParamCount() const;                                                  \
    const QhlFlexibleRegionSpecParamInfo& GetSpecificParam(unsigned int i) const;                \
    /* Copies entry i's values (one per region record) into dest; a null dest does nothing. */   \
    void GetSpecificParam(unsigned int i, void* dest) const;                                     \
    void SetSpecificParam(unsigned int i, const QhlFlexibleRegionSpecParamInfo& entry);          \
    void AddSpecificParam(const QhlFlexibleRegionSpecParamInfo& entry);                          \
    void AddSpecificParam(QhlFlexibleRegionSpecParamInfo&& entry)

/* Defines what QHL_FLEXIBLE_REGION_RUN_RECORD_ACCESSORS(ITEM) declared in CLASS. */
#define QHL_FLEXIBLE_REGION_RUN_RECORD_DEFINITIONS(CLASS, ITEM)                                   \
    void CLASS::Clear()                                                                          \
    {                                                                                            \
        /* Swapped rather than cleared, so that no storage outlives a release. */                \
        std::vector<ITEM>().swap(regions);                                                       \
        std::vector<QhlFlexibleRegionSpecParamInfo>().swap(specificParams);                      \
    }                                                                                            \
    int CLASS::GetInputCount() const { return inputCount; }                                      \
    void CLASS::SetInputCount(int count) { inputCount = count; }                                 \
    unsigned int CLASS::GetRegionCount() const { return (unsigned int)regions.size(); }          \
    const ITEM& CLASS::GetGeneralParam(unsigned int i) const                                     \
    {                                                                                            \
        if (i >= regions.size()) QoThrow(kERROR_PARAMETER);                                      \
        return regions[i];                                                                       \
    }                                                                                            \
    void CLASS::SetGeneralParam(unsigned int i, const ITEM& record)                              \
    {                                                                                            \
        if (i >= regions.size()) QoThrow(kERROR_PARAMETER);                                      \
        regions[i] = record;                                                                     \
    }                                                                                            \
    void CLASS::AddGeneralParam(const ITEM& record) { regions.push_back(record); }               \
    void CLASS::AddGeneralParam(ITEM&& record) { regions.push_back(record); }                    \
    unsigned int CLASS::GetSpecificParamCount() const { return (unsigned int)specificParams.size(); } \
    const QhlFlexibleRegionSpecParamInfo& CLASS::GetSpecificParam(unsigned int i) const          \
    {                                                                                            \
        if (i >= specificParams.size()) QoThrow(kERROR_PARAMETER);                               \
        return specificParams[i];                                                                \
    }                                                                                            \
    void CLASS::GetSpecificParam(unsigned int i, void* dest) const                               \
    {                                                                                            \
        if (!dest) return;                                                                       \
        if (i >= specificParams.size()) QoThrow(kERROR_PARAMETER);                               \
        QoTest(QhlFlexibleRegionRecord::CopySpecificValues(specificParams[i], regions.size(), dest)); \
    }                                                                                            \
    void CLASS::SetSpecificParam(unsigned int i, const QhlFlexibleRegionSpecParamInfo& entry)    \
    {                                                                                            \
        if (i >= specificParams.size()) QoThrow(kERROR_PARAMETER);                               \
        QoTest(QhlFlexibleRegionRecord::ReplaceSpecificParam(specificParams[i], entry));         \
    }                                                                                            \
    void CLASS::AddSpecificParam(const QhlFlexibleRegionSpecParamInfo& entry) { specificParams.push_back(entry); } \
    void CLASS::AddSpecificParam(QhlFlexibleRegionSpecParamInfo&& entry) { specificParams.push_back(entry); } \
    static_assert(true, "")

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
