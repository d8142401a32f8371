// Keeps a registry of named parameter definitions, declares them to a tool description in one
// pass, and reads or writes the resulting parameters with null handles allowed. A list holds the
// order of the names, and a map leads from the same name objects to heap-allocated definitions.
// The registry is constructed first, then filled and edited by name or through the returned
// pointers. QdkHelper_DescribeFromParameters declares its content and empties it. The accessors at
// the end work on a QdkParam alone and share nothing with the registry.
#define QO_SOURCE_PATH "QdkHelperLib/QhlParametersUtils"

#include <QdkHelperLib/QhlParametersUtils.h>

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kArrayList.h>
#include <kApi/kMap.h>
#include <kApi/kString.h>

/* Container statuses are not tested here: the registry's operations report only whether the
 * named parameter exists. */

namespace
{
/* The list's name object for `name`, or null. */
kString FindName(const QdkHelper_Parameters* params, const char* name, kSize* index = nullptr)
{
    // Hands back the stored object itself, not a copy, so callers can use it as the map key.
    // `index` is written only on a match.
    if (!params || !name) return kNULL;
    kSize count = kArrayList_Count(params->names);
    for (kSize k = 0; k < count; ++k)
    {
        kString* item = (kString*)kArrayList_At(params->names, k);
        if (item && *item && kString_Compare(*item, name) == 0)
        {
            if (index) *index = k;
            return *item;
        }
    }
    return kNULL;
}

QdkHelper_ParameterDefinition* FindDefinition(const QdkHelper_Parameters* params, const char* name)
{
    kString key = FindName(params, name);
    if (!key) return nullptr;
    QdkHelper_ParameterDefinition* def = nullptr;
    if (kMap_Find(params->definitions, &key, &def) != kOK) return nullptr;
    return def;
}
}

// Overwrites both handles, so a registry still holding parameters must go through
// QdkHelper_Parameters_Destroy first. The map stores definitions as plain pointers, which is why
// they are freed by hand wherever they are removed.
kStatus QdkHelper_Parameters_Construct(QdkHelper_Parameters* params)
{
    if (!params) return kERROR_PARAMETER;
    params->names = kNULL;
    params->definitions = kNULL;
    kArrayList_Construct(&params->names, kTypeOf(kString), 200, kNULL);
    kMap_Construct(&params->definitions, kTypeOf(kString), kTypeOf(kPointer), 200, kNULL);
    return kOK;
}

// The struct itself stays the caller's. Definition pointers handed out earlier are invalid
// afterwards, and the registry needs constructing again before new parameters are added.
kStatus QdkHelper_Parameters_Destroy(QdkHelper_Parameters* params)
{
    if (!params) return kERROR_PARAMETER;

    // The names are the map's keys: the list lets go of them without destroying them.
    while (kArrayList_Count(params->names) > 0)
    {
        kArrayList_Remove(params->names, 0, kNULL);
    }
    kObject_Destroy(params->names);
    params->names = kNULL;

    while (kMap_Count(params->definitions) > 0)
    {
        // Key and definition are read before the item goes, since the item cannot be used after
        // its removal; each round therefore starts again at the first one.
        kMapItem item = kMap_First(params->definitions);
        kString key = kMap_KeyAs_(params->definitions, item, kString);
        QdkHelper_ParameterDefinition* def = kMap_ValueAs_(params->definitions, item, QdkHelper_ParameterDefinition*);
        kMap_RemoveItem(params->definitions, item);
        kObject_Destroy(key);
        QdkHelper_Parameter_Destroy(def);
    }
    kObject_Destroy(params->definitions);
    params->definitions = kNULL;
    return kOK;
}

// Frees a definition with all it owns, but not the map entry pointing to it: callers remove or
// replace that entry first. Null is accepted, so the result of a failed lookup can be passed in.
kStatus QdkHelper_Parameter_Destroy(QdkHelper_ParameterDefinition* def)
{
    if (!def) return kOK;
    if (def->options)
    {
        for (kMapItem item = kMap_First(def->options); item; item = kMap_Next(def->options, item))
        {
            kObject_Destroy(kMap_ValueAs_(def->options, item, kString));
        }
        kObject_Destroy(def->options);
    }
    kObject_Destroy(def->ownedObject);
    kObject_Destroy(def->label);
    kObject_Destroy(def->featureTypes);
    kMemFree(def);
    return kOK;
}

// The definition belongs to the registry and stays valid until its name is added again or removed,
// or the registry is destroyed. `type` picks the declaration made later: 0 integer, 1 float, 2
// boolean, 4 profile region, 5 surface region, 6 2D surface region, 7 geometric feature. Other
// values are stored but not declared.
QdkHelper_ParameterDefinition* QdkHelper_AddParameter(QdkHelper_Parameters* params, const char* name, const char* label,
                                                      int type, int optional)
{
    if (!params || !name) return nullptr;

    QdkHelper_ParameterDefinition* def = nullptr;
    // The zeroing matters: null options and featureTypes mean "none yet" to the functions that
    // create them on first use.
    if (kMemAllocZero(sizeof(QdkHelper_ParameterDefinition), &def) != kOK || !def) return nullptr;
    kString_Construct(&def->label, label ? label : "", kNULL);
    def->type = type;
    def->optional = optional;

    // A name added again keeps its place and takes the new definition; declaring it twice
    // would fail, and the old definition would be lost to the map.
    kString existing = FindName(params, name);
    if (existing)
    {
        QdkHelper_ParameterDefinition* old = nullptr;
        kMap_Find(params->definitions, &existing, &old);
        // The map takes the new pointer before the old definition is freed. The old options and
        // feature types are not carried over: with A, B, C registered, adding B again keeps the
        // order A, B, C, but B starts without options.
        kMap_Replace(params->definitions, &existing, &def);
        QdkHelper_Parameter_Destroy(old);
        return def;
    }

    kString key = kNULL;
    kString_Construct(&key, name, kNULL);
    // One string object serves as both list element and map key, so it must be destroyed exactly
    // once, after both containers have let go of it.
    kArrayList_Add(params->names, &key);
    kMap_Add(params->definitions, &key, &def);
    return def;
}

QdkHelper_ParameterDefinition* QdkHelper_AddParameterBool(QdkHelper_Parameters* params, const char* name, const char* label,
                                                          int optional, kBool defaultValue)
{
    QdkHelper_ParameterDefinition* def = QdkHelper_AddParameter(params, name, label, 2, optional);
    if (def) def->defaultBool = defaultValue;
    return def;
}

QdkHelper_ParameterDefinition* QdkHelper_AddParameterInt(QdkHelper_Parameters* params, const char* name, const char* label,
                                                         int optional, k32s defaultValue)
{
    QdkHelper_ParameterDefinition* def = QdkHelper_AddParameter(params, name, label, 0, optional);
    if (def) def->defaultInt = defaultValue;
    return def;
}

QdkHelper_ParameterDefinition* QdkHelper_AddParameterFloat(QdkHelper_Parameters* params, const char* name, const char* label,
                                                           int optional, k64f defaultValue)
{
    QdkHelper_ParameterDefinition* def = QdkHelper_AddParameter(params, name, label, 1, optional);
    if (def) def->defaultFloat = defaultValue;
    return def;
}

QdkHelper_ParameterDefinition* QdkHelper_AddParameterSurfaceRegion(QdkHelper_Parameters* params, const char* name,
                                                                   const char* label, int optional,
                                                                   const QdkRegion3d64f* defaultValue, int enableZAngle)
{
    QdkHelper_ParameterDefinition* def = QdkHelper_AddParameter(params, name, label, 5, optional);
    if (!def) return def;
    QdkHelper_Parameters_SetParameterDefaultSurfaceRegion(def, defaultValue);
    // Must follow the call above, which resets the flag to 0; in the other order a requested Z
    // angle would never be enabled.
    def->enableZAngle = enableZAngle;
    return def;
}

QdkHelper_ParameterDefinition* QdkHelper_AddParameterFeature(QdkHelper_Parameters* params, const char* name, const char* label,
                                                             int optional)
{
    return QdkHelper_AddParameter(params, name, label, 7, optional);
}

// A null region keeps the stored default, which is all zeros in a new definition, but the Z angle
// flag is cleared even then.
kStatus QdkHelper_Parameters_SetParameterDefaultSurfaceRegion(QdkHelper_ParameterDefinition* def, const QdkRegion3d64f* region)
{
    if (!def) return kERROR_PARAMETER;
    if (region)
    {
        def->defaultRegion.x = region->x;
        def->defaultRegion.y = region->y;
        def->defaultRegion.z = region->z;
        def->defaultRegion.width = region->width;
        def->defaultRegion.height = region->height;
        def->defaultRegion.length = region->length;
        def->defaultRegion.zAngle = region->zAngle;
    }
    def->enableZAngle = 0;
    return kOK;
}

kStatus QdkHelper_RemoveParameter(QdkHelper_Parameters* params, const char* name)
{
    kSize index = 0;
    kString key = FindName(params, name, &index);
    if (!key) return kOK;

    QdkHelper_ParameterDefinition* def = nullptr;
    // The name leaves both containers before it is destroyed, because the map lookup still needs
    // the object. An unknown name never gets here and counts as success.
    kArrayList_Remove(params->names, index, kNULL);
    kMap_Remove(params->definitions, &key, kNULL, &def);
    kObject_Destroy(key);
    QdkHelper_Parameter_Destroy(def);
    return kOK;
}

// Options are keyed by their integer value. Adding 1 "A" and then 1 "B" leaves "A";
// QdkHelper_ChangeOptionName is the way to replace a text.
kStatus QdkHelper_AddOptionInt(QdkHelper_ParameterDefinition* def, k32s value, const char* text)
{
    if (!def) return kERROR_PARAMETER;
    if (!def->options) kMap_Construct(&def->options, kTypeOf(k32s), kTypeOf(kString), 10, kNULL);

    kString option = kNULL;
    kString_Construct(&option, text ? text : "", kNULL);
    // A value that is already there keeps its first text.
    if (kMap_Add(def->options, &value, &option) != kOK) kObject_Destroy(option);
    return kOK;
}

// An unknown parameter name gives 0 and changes nothing, as in the other functions that edit by
// name, whereas QdkHelper_RemoveParameter gives kOK.
kStatus QdkHelper_AddOptionName(QdkHelper_Parameters* params, const char* name, k32s value, const char* text)
{
    QdkHelper_ParameterDefinition* def = FindDefinition(params, name);
    if (!def) return 0;
    return QdkHelper_AddOptionInt(def, value, text);
}

// Only an unknown parameter gives 0. A value that is not among the options gives kOK and is not
// added.
kStatus QdkHelper_ChangeOptionName(QdkHelper_Parameters* params, const char* name, k32s value, const char* text)
{
    QdkHelper_ParameterDefinition* def = FindDefinition(params, name);
    if (!def) return 0;
    kString option = kNULL;
    if (def->options && kMap_Find(def->options, &value, &option) == kOK && option)
    {
        kString_Set(option, text ? text : "");
    }
    return kOK;
}

kStatus QdkHelper_RemoveOption(QdkHelper_Parameters* params, const char* name, k32s value)
{
    QdkHelper_ParameterDefinition* def = FindDefinition(params, name);
    if (!def) return 0;
    kString option = kNULL;
    // The removed text comes back through `option` and is then this function's to destroy. The map
    // stays, even when it becomes empty.
    if (def->options && kMap_Remove(def->options, &value, kNULL, &option) == kOK)
    {
        kObject_Destroy(option);
    }
    return kOK;
}

kStatus QdkHelper_ChangeParameterName(QdkHelper_Parameters* params, const char* name, const char* label)
{
    QdkHelper_ParameterDefinition* def = FindDefinition(params, name);
    if (!def) return 0;
    kString_Set(def->label, label ? label : "");
    return kOK;
}

kStatus QdkHelper_SetOptional(QdkHelper_Parameters* params, const char* name, int optional)
{
    QdkHelper_ParameterDefinition* def = FindDefinition(params, name);
    if (!def) return 0;
    def->optional = optional;
    return kOK;
}

// The k32s list is filled from the address of a QdkFeatureDataType and read back as that type, so
// the type must be 32 bits wide. Repeated types are kept and declared again.
kStatus QdkHelper_AddFeatureType(QdkHelper_ParameterDefinition* def, QdkFeatureDataType type)
{
    if (!def) return kERROR_PARAMETER;
    if (!def->featureTypes) kArrayList_Construct(&def->featureTypes, kTypeOf(k32s), 10, kNULL);
    kArrayList_Add(def->featureTypes, &type);
    return kOK;
}

kStatus QdkHelper_AddMeasurement(void)
{
    return kOK;
}

// Declares in the order in which the names were first added, then destroys the registry's content,
// so all edits must come before this call and another description needs a newly built registry.
// With null params nothing is declared.
kStatus QdkHelper_DescribeFromParameters(QdkToolInfo toolInfo, QdkHelper_Parameters* params)
{
    if (!params) return kERROR_PARAMETER;
    QdkParamsInfo paramsInfo = QdkToolInfo_Params(toolInfo);

    // A failing declaration does not stop the others.
    kSize count = kArrayList_Count(params->names);
    for (kSize k = 0; k < count; ++k)
    {
        kString* item = (kString*)kArrayList_At(params->names, k);
        if (!item || !*item) continue;
        kString key = *item;
        QdkHelper_ParameterDefinition* def = nullptr;
        if (kMap_Find(params->definitions, &key, &def) != kOK || !def) continue;

        const kChar* name = kString_Chars(key);
        const kChar* label = kString_Chars(def->label);
        QdkParamInfo info = kNULL;

        switch (def->type)
        {
        case 0:
            QdkParamsInfo_AddInt(paramsInfo, name, label, def->defaultInt, &info);
            break;
        case 1:
            QdkParamsInfo_AddFloat(paramsInfo, name, label, def->defaultFloat, &info);
            break;
        case 2:
            QdkParamsInfo_AddBool(paramsInfo, name, label, def->defaultBool, &info);
            break;
        case 4:
        {
            // A profile region lies in XZ, so y and length are dropped: x 1, y 2, z 3, width 10,
            // length 20, height 5 becomes 1, 3, 10, 5.
            QdkProfileRegion64f region = {def->defaultRegion.x, def->defaultRegion.z, def->defaultRegion.width,
                                          def->defaultRegion.height};
            QdkParamsInfo_AddProfileRegion(paramsInfo, name, label, &region, &info);
            break;
        }
        case 5:
        {
            // Filled by position, with length before height. Both are k64f, so exchanging them
            // would compile and silently swap the two extents.
            QdkRegion3d64f region = {def->defaultRegion.x,     def->defaultRegion.y,      def->defaultRegion.z,
                                     def->defaultRegion.width, def->defaultRegion.length, def->defaultRegion.height,
                                     def->defaultRegion.zAngle};
            QdkParamsInfo_AddSurfaceRegion(paramsInfo, name, label, &region, &info);
            if (def->enableZAngle) QdkParamInfo_EnableSurfaceRegionZAngle(info);
            break;
        }
        case 6:
        {
            // Seen from above, z and height are dropped: the numbers from the profile case give 1,
            // 2, 10, 20.
            QdkRegion2d64f region = {def->defaultRegion.x, def->defaultRegion.y, def->defaultRegion.width,
                                     def->defaultRegion.length};
            QdkParamsInfo_AddSurfaceRegion2D(paramsInfo, name, label, &region, &info);
            break;
        }
        case 7:
        {
            QdkParamsInfo_AddGeometricFeature(paramsInfo, name, label, &info);
            kSize typeCount = kArrayList_Count(def->featureTypes);
            for (kSize t = 0; t < typeCount; ++t)
            {
                QdkParamInfo_AddDataType(info, *(QdkFeatureDataType*)kArrayList_At(def->featureTypes, t));
            }
            QdkParamInfo_SetDefault(info, -1);
            break;
        }
        default:
            // Continues the outer loop, so the optional flag and the options below are skipped as
            // well; type 3, for instance, declares nothing.
            continue;
        }

        QdkParamInfo_SetIsOptional(info, def->optional);
        // Options are passed on for whichever declared type has them, not just for integers.
        if (def->options)
        {
            for (kMapItem option = kMap_First(def->options); option; option = kMap_Next(def->options, option))
            {
                QdkParamInfo_AddOptionInt(info, kMap_KeyAs_(def->options, option, k32s),
                                          kString_Chars(kMap_ValueAs_(def->options, option, kString)));
            }
        }
    }

    QdkHelper_Parameters_Destroy(params);
    return kOK;
}

/* ---- null-safe accessors ------------------------------------------------------------------- */

kStatus QdkHelper_QdkParam_SetUsed(QdkParam param, kBool used)
{
    // A null handle is ignored with kOK, and the status of the SDK call is not passed on. The
    // other setters do the same.
    if (param) QdkParam_SetUsed(param, used);
    return kOK;
}

// The fallback stands in for a null handle only; a parameter of another type is still read through
// the SDK.
kBool QdkHelper_QdkParam_AsBool(QdkParam param, kBool fallback)
{
    return param ? QdkParam_AsBool(param) : fallback;
}

// A null parameter gives 0 and leaves *out alone, so callers can preset a default: in the integer
// version, *out at 5 stays 5. A null `out` turns the call into a test for the parameter's
// presence.
kStatus QdkHelper_QdkParam_RetrieveBool(QdkParam param, kBool* out)
{
    if (!param) return 0;
    if (out) *out = QdkParam_AsBool(param);
    return kOK;
}

kStatus QdkHelper_QdkParam_SetBool(QdkParam param, kBool value)
{
    if (param) QdkParam_SetBool(param, value);
    return kOK;
}

k32s QdkHelper_QdkParam_AsInt(QdkParam param, k32s fallback)
{
    return param ? QdkParam_AsInt(param) : fallback;
}

kStatus QdkHelper_QdkParam_RetrieveInt(QdkParam param, k32s* out)
{
    if (!param) return 0;
    if (out) *out = QdkParam_AsInt(param);
    return kOK;
}

kStatus QdkHelper_QdkParam_SetInt(QdkParam param, k32s value)
{
    if (param) QdkParam_SetInt(param, value);
    return kOK;
}

k64f QdkHelper_QdkParam_AsFloat(QdkParam param, k64f fallback)
{
    return param ? QdkParam_AsFloat(param) : fallback;
}

kStatus QdkHelper_QdkParam_RetrieveFloat(QdkParam param, k64f* out)
{
    if (!param) return 0;
    if (out) *out = QdkParam_AsFloat(param);
    return kOK;
}

kStatus QdkHelper_QdkParam_SetFloat(QdkParam param, k64f value)
{
    if (param) QdkParam_SetFloat(param, value);
    return kOK;
}

// Returns a pointer, not a copy, so a fallback must live as long as the result is used. For a
// parameter of another type the result can be null even when a fallback is given.
const QdkProfileRegion64f* QdkHelper_QdkParam_AsProfileRegion(QdkParam param, const QdkProfileRegion64f* fallback)
{
    return param ? QdkParam_AsProfileRegion(param) : fallback;
}

kStatus QdkHelper_QdkParam_RetrieveProfileRegion(QdkParam param, QdkProfileRegion64f* out)
{
    if (!param) return 0;
    // A parameter of another type has no region to copy.
    const QdkProfileRegion64f* region = QdkParam_AsProfileRegion(param);
    if (out && region) *out = *region;
    return kOK;
}

kStatus QdkHelper_QdkParam_SetProfileRegion(QdkParam param, const QdkProfileRegion64f* value)
{
    if (param) QdkParam_SetProfileRegion(param, value);
    return kOK;
}

const QdkRegion3d64f* QdkHelper_QdkParam_AsSurfaceRegion(QdkParam param, const QdkRegion3d64f* fallback)
{
    return param ? QdkParam_AsSurfaceRegion(param) : fallback;
}

kStatus QdkHelper_QdkParam_RetrieveSurfaceRegion(QdkParam param, QdkRegion3d64f* out)
{
    if (!param) return 0;
    const QdkRegion3d64f* region = QdkParam_AsSurfaceRegion(param);
    // Without a surface region *out keeps its content and the result is still kOK, so the status
    // tells that the parameter exists, not that a region was copied.
    if (out && region) *out = *region;
    return kOK;
}

kStatus QdkHelper_QdkParam_SetSurfaceRegion(QdkParam param, const QdkRegion3d64f* value)
{
    if (param) QdkParam_SetSurfaceRegion(param, value);
    return kOK;
}
