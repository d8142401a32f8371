/* Tool information: the declarations of a tool type, in call order. */
#include "QdkImpl.h"

namespace xqdk
{
// QdkToolInfo_Construct passes this type to Make. The static TypeOnce is one object for all calls,
// so they share a single guard around Define.
kType ToolInfoType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkToolInfo"); });
}

// Decides which of a tool's three lists an output joins. Whatever is neither a measurement nor a
// feature counts as data, so a new data kind needs no change here.
OutputGroup GroupOf(QdkDataType kind)
{
    if (kind == QDK_DATA_TYPE_MEASUREMENT) return OutputGroup::Measurement;
    if (QDK_DATA_TYPE_IS_FEATURE(kind)) return OutputGroup::Feature;
    return OutputGroup::Data;
}
}

using namespace xqdk;

namespace
{
// Lists the types that AddParam may declare. INPUT is missing on purpose, because AddParamInfo
// admits it through a separate test and the public AddParam functions refuse it.
bool ValidParamType(QdkParamType type)
{
    switch (type)
    {
    case QDK_PARAM_TYPE_INT:
    case QDK_PARAM_TYPE_FLOAT:
    case QDK_PARAM_TYPE_BOOL:
    case QDK_PARAM_TYPE_STRING:
    case QDK_PARAM_TYPE_PROFILE_REGION:
    case QDK_PARAM_TYPE_SURFACE_REGION:
    case QDK_PARAM_TYPE_SURFACE_REGION_2D:
    case QDK_PARAM_TYPE_GEOMETRIC_FEATURE:
    case QDK_PARAM_TYPE_POINT_SET_REGION:
        return true;
    default:
        return false;
    }
}

// Inputs are in params too, so an input and an ordinary parameter cannot share a key.
// QdkParams_Find relies on this when it stops at the first match.
bool KeyTaken(const ToolInfo* info, const std::string& key)
{
    for (const auto& p : info->params)
    {
        if (p->key == key) return true;
    }
    return false;
}

// All parameter and input declarations end up here. Everything is checked before the entry is
// built, so a refused call leaves the tool information as it was. How defaultValue is read depends
// on type, so the pointer must refer to a value of exactly that kind.
kStatus AddParamInfo(ToolInfo* info, QdkParamType type, QdkDataType dataType, const kChar* key, const kChar* label,
                     const void* defaultValue, QdkParamInfo* paramInfo)
{
    // A null info also covers a bad handle, since callers pass the result of InfoOf or
    // InfoOfParams straight in. An empty key is refused like a missing one.
    if (!info || !key || !*key) return kERROR_PARAMETER;
    if (type != QDK_PARAM_TYPE_INPUT && !ValidParamType(type)) return kERROR_PARAMETER;
    if (KeyTaken(info, key)) return kERROR_ALREADY_EXISTS;
    std::unique_ptr<ParamInfo> p(new (std::nothrow) ParamInfo());
    if (!p) return kERROR_MEMORY;
    p->type = type;
    p->dataType = dataType;
    p->key = key;
    // Without a label the key is shown instead, so the label is not left unset.
    p->label = label ? label : key;
    Value& v = p->defaultValue;
    switch (type)
    {
    // With no default given, an INT keeps what a new Value holds. The same goes for the other
    // types that test defaultValue before reading it.
    case QDK_PARAM_TYPE_INT:
        if (defaultValue) v.i = *static_cast<const k32s*>(defaultValue);
        break;
    case QDK_PARAM_TYPE_GEOMETRIC_FEATURE:
    case QDK_PARAM_TYPE_INPUT:
        // Here a missing default becomes -1 rather than the initial value, so "nothing selected"
        // differs from 0.
        v.i = defaultValue ? *static_cast<const k32s*>(defaultValue) : -1;
        break;
    case QDK_PARAM_TYPE_FLOAT:
        if (defaultValue) v.f = *static_cast<const k64f*>(defaultValue);
        break;
    case QDK_PARAM_TYPE_BOOL:
        if (defaultValue) v.b = *static_cast<const kBool*>(defaultValue);
        break;
    case QDK_PARAM_TYPE_STRING:
        // For strings the pointer is the text itself, not the address of a pointer to it as the
        // numeric cases might suggest.
        if (defaultValue) v.s = static_cast<const kChar*>(defaultValue);
        break;
    case QDK_PARAM_TYPE_PROFILE_REGION:
        if (defaultValue) v.profile = *static_cast<const QdkProfileRegion64f*>(defaultValue);
        break;
    case QDK_PARAM_TYPE_SURFACE_REGION:
        if (defaultValue) v.surface = *static_cast<const QdkRegion3d64f*>(defaultValue);
        break;
    case QDK_PARAM_TYPE_SURFACE_REGION_2D:
        if (defaultValue) v.surface2d = *static_cast<const QdkRegion2d64f*>(defaultValue);
        break;
    // A point set region comes here: any defaultValue is ignored and the parameter starts with the
    // point set of a new Value.
    default:
        break;
    }
    // Taken before the move empties p. The ParamInfo stays at this address while the vector grows,
    // so the pointer can be kept in inputs and given to the caller.
    ParamInfo* raw = p.get();
    info->params.push_back(std::move(p));
    // The inputs list borrows from params, which owns the entry. After declaring an int, then an
    // input, the input is at index 1 of params and index 0 of inputs.
    if (type == QDK_PARAM_TYPE_INPUT) info->inputs.push_back(raw);
    if (paramInfo) *paramInfo = raw;
    return kOK;
}

// The params handle is a view that leads back to its tool information, so both sets of functions
// work on the same list.
ToolInfo* InfoOfParams(QdkParamsInfo params)
{
    ParamsInfo* p = xobj::Entry<ParamsInfo>(params);
    return p ? p->owner : nullptr;
}

// Every output is owned by outputs and also listed by raw pointer in the list of its group. Unlike
// parameters, output keys are not checked for duplicates.
kStatus AddOutputInfo(QdkToolInfo info, QdkDataType kind, const kChar* key, const kChar* label, QdkToolOutputInfo* outputInfo)
{
    ToolInfo* t = InfoOf(info);
    if (!t || !key || !*key) return kERROR_PARAMETER;
    std::unique_ptr<OutputInfo> o(new (std::nothrow) OutputInfo());
    if (!o) return kERROR_MEMORY;
    o->kind = kind;
    o->key = key;
    o->label = label ? label : key;
    OutputInfo* raw = o.get();
    switch (GroupOf(kind))
    {
    case OutputGroup::Measurement:
        // The size is read before the push, so kindIndex is the position within the group.
        // Declaring feature, measurement, feature gives kindIndex 0, 0 and 1, at positions 0, 1
        // and 2 of outputs.
        raw->kindIndex = static_cast<k32s>(t->measurements.size());
        t->measurements.push_back(raw);
        break;
    case OutputGroup::Feature:
        raw->kindIndex = static_cast<k32s>(t->features.size());
        t->features.push_back(raw);
        break;
    case OutputGroup::Data:
        raw->kindIndex = static_cast<k32s>(t->dataOutputs.size());
        t->dataOutputs.push_back(raw);
        break;
    }
    // Ownership moves to outputs here. The object itself does not move, so the raw pointer already
    // in the group list stays good.
    t->outputs.push_back(std::move(o));
    if (outputInfo) *outputInfo = raw;
    return kOK;
}

ParamInfo* PI(QdkParamInfo info) { return xobj::Entry<ParamInfo>(info); }
OutputInfo* OI(QdkToolOutputInfo info) { return xobj::Entry<OutputInfo>(info); }
}

/* ---- tool information ----------------------------------------------------------------------- */

kFx(kStatus) QdkToolInfo_Construct(QdkToolInfo* info, kAlloc alloc)
{
    kFAULT_POINT("QdkToolInfo_Construct");
    if (!info) return kERROR_PARAMETER;
    return xobj::Make(info, ToolInfoType(), alloc, new (std::nothrow) ToolInfo());
}

kFx(kStatus) QdkToolInfo_SetLabel(QdkToolInfo info, const kChar* label)
{
    kFAULT_POINT("QdkToolInfo_SetLabel");
    ToolInfo* t = InfoOf(info);
    if (!t || !label) return kERROR_PARAMETER;
    t->label = label;
    return kOK;
}

kFx(kStatus) QdkToolInfo_SetTypeName(QdkToolInfo info, const kChar* typeName)
{
    kFAULT_POINT("QdkToolInfo_SetTypeName");
    ToolInfo* t = InfoOf(info);
    if (!t || !typeName) return kERROR_PARAMETER;
    t->typeName = typeName;
    return kOK;
}

kFx(kStatus) QdkToolInfo_SetSourceType(QdkToolInfo info, QdkDataType type)
{
    kFAULT_POINT("QdkToolInfo_SetSourceType");
    ToolInfo* t = InfoOf(info);
    if (!t) return kERROR_PARAMETER;
    t->sourceType = type;
    return kOK;
}

// Order matters: the first option added becomes the initial source of a new configuration. Options
// are kept as given, duplicates included.
kFx(kStatus) QdkToolInfo_AddSourceOption(QdkToolInfo info, k32s source)
{
    kFAULT_POINT("QdkToolInfo_AddSourceOption");
    ToolInfo* t = InfoOf(info);
    if (!t) return kERROR_PARAMETER;
    t->sourceOptions.push_back(source);
    return kOK;
}

kFx(kStatus) QdkToolInfo_EnableAnchoring(QdkToolInfo info, k32s kind, kBool enable)
{
    kFAULT_POINT("QdkToolInfo_EnableAnchoring");
    ToolInfo* t = InfoOf(info);
    // The kind indexes the anchoring array directly, so values outside 0 to QDK_ANCHOR_COUNT - 1
    // must be refused before the write below.
    if (!t || kind < 0 || kind >= QDK_ANCHOR_COUNT) return kERROR_PARAMETER;
    t->anchoring[kind] = enable != kFALSE;
    return kOK;
}

kFx(kStatus) QdkToolInfo_SetMultiRefFrameCompatible(QdkToolInfo info, kBool compatible)
{
    kFAULT_POINT("QdkToolInfo_SetMultiRefFrameCompatible");
    ToolInfo* t = InfoOf(info);
    if (!t) return kERROR_PARAMETER;
    t->multiRefFrame = compatible != kFALSE;
    return kOK;
}

kFx(kStatus) QdkToolInfo_EnableAutoVersion(QdkToolInfo info, kBool enable)
{
    kFAULT_POINT("QdkToolInfo_EnableAutoVersion");
    ToolInfo* t = InfoOf(info);
    if (!t) return kERROR_PARAMETER;
    t->autoVersion = enable != kFALSE;
    return kOK;
}

kFx(kStatus) QdkToolInfo_SetVersion(QdkToolInfo info, const kChar* version)
{
    kFAULT_POINT("QdkToolInfo_SetVersion");
    ToolInfo* t = InfoOf(info);
    if (!t || !version) return kERROR_PARAMETER;
    t->version = version;
    return kOK;
}

// Takes no flag: calling it sets the mark, and there is no argument for clearing it.
kFx(kStatus) QdkToolInfo_SetInternal(QdkToolInfo info)
{
    kFAULT_POINT("QdkToolInfo_SetInternal");
    ToolInfo* t = InfoOf(info);
    if (!t) return kERROR_PARAMETER;
    t->internal = true;
    return kOK;
}

// A bad handle gives an empty string, so the result can be used as text without a null test. The
// pointer is valid until the label is set again or the tool information is destroyed.
kFx(const kChar*) QdkToolInfo_Label(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? t->label.c_str() : "";
}

kFx(const kChar*) QdkToolInfo_TypeName(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? t->typeName.c_str() : "";
}

kFx(QdkDataType) QdkToolInfo_SourceType(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? t->sourceType : QDK_DATA_TYPE_NONE;
}

kFx(kSize) QdkToolInfo_SourceOptionCount(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? t->sourceOptions.size() : 0;
}

// An index past the end gives 0, which may also be a real option. Use SourceOptionCount to stay in
// range.
kFx(k32s) QdkToolInfo_SourceOptionAt(QdkToolInfo info, kSize index)
{
    ToolInfo* t = InfoOf(info);
    return t && index < t->sourceOptions.size() ? t->sourceOptions[index] : 0;
}

// The range test comes before the array read, so an unknown kind simply reports kFALSE.
kFx(kBool) QdkToolInfo_AnchoringEnabled(QdkToolInfo info, k32s kind)
{
    ToolInfo* t = InfoOf(info);
    return t && kind >= 0 && kind < QDK_ANCHOR_COUNT && t->anchoring[kind] ? kTRUE : kFALSE;
}

kFx(kBool) QdkToolInfo_MultiRefFrameCompatible(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t && t->multiRefFrame ? kTRUE : kFALSE;
}

kFx(kBool) QdkToolInfo_AutoVersionEnabled(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t && t->autoVersion ? kTRUE : kFALSE;
}

kFx(const kChar*) QdkToolInfo_Version(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? t->version.c_str() : "";
}

kFx(kBool) QdkToolInfo_IsInternal(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t && t->internal ? kTRUE : kFALSE;
}

/* ---- parameters ------------------------------------------------------------------------------ */

kFx(kStatus) QdkToolInfo_AddParam(QdkToolInfo info, QdkParamType type, const kChar* key, const kChar* label,
                                  const void* defaultValue, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkToolInfo_AddParam");
    if (type == QDK_PARAM_TYPE_INPUT) return kERROR_PARAMETER;   // inputs go through AddInput
    // Ordinary parameters carry no data type. AddInput is the caller that passes a real one.
    return AddParamInfo(InfoOf(info), type, QDK_DATA_TYPE_NONE, key, label, defaultValue, paramInfo);
}

// The result is a member of the tool information, so it must not be used after that object is
// destroyed.
kFx(QdkParamsInfo) QdkToolInfo_Params(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? &t->paramsInfo : nullptr;
}

kFx(kStatus) QdkParamsInfo_AddParam(QdkParamsInfo params, QdkParamType type, const kChar* key, const kChar* label,
                                    const void* defaultValue, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkParamsInfo_AddParam");
    // Refused for the same reason as in QdkToolInfo_AddParam: this signature has no data type to
    // record for an input.
    if (type == QDK_PARAM_TYPE_INPUT) return kERROR_PARAMETER;
    return AddParamInfo(InfoOfParams(params), type, QDK_DATA_TYPE_NONE, key, label, defaultValue, paramInfo);
}

kFx(kStatus) QdkParamsInfo_AddInt(QdkParamsInfo params, const kChar* key, const kChar* label, k32s defaultValue, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkParamsInfo_AddInt");
    // The address of the by-value argument is enough, because AddParamInfo copies the number
    // before it returns. AddFloat and AddBool do the same.
    return AddParamInfo(InfoOfParams(params), QDK_PARAM_TYPE_INT, QDK_DATA_TYPE_NONE, key, label, &defaultValue, paramInfo);
}

kFx(kStatus) QdkParamsInfo_AddFloat(QdkParamsInfo params, const kChar* key, const kChar* label, k64f defaultValue, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkParamsInfo_AddFloat");
    return AddParamInfo(InfoOfParams(params), QDK_PARAM_TYPE_FLOAT, QDK_DATA_TYPE_NONE, key, label, &defaultValue, paramInfo);
}

kFx(kStatus) QdkParamsInfo_AddBool(QdkParamsInfo params, const kChar* key, const kChar* label, kBool defaultValue, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkParamsInfo_AddBool");
    return AddParamInfo(InfoOfParams(params), QDK_PARAM_TYPE_BOOL, QDK_DATA_TYPE_NONE, key, label, &defaultValue, paramInfo);
}

kFx(kStatus) QdkParamsInfo_AddString(QdkParamsInfo params, const kChar* key, const kChar* label, const kChar* defaultValue, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkParamsInfo_AddString");
    // The text is passed directly, as the STRING case expects. Null is allowed and leaves the
    // default string as a new Value has it.
    return AddParamInfo(InfoOfParams(params), QDK_PARAM_TYPE_STRING, QDK_DATA_TYPE_NONE, key, label, defaultValue, paramInfo);
}

kFx(kStatus) QdkParamsInfo_AddProfileRegion(QdkParamsInfo params, const kChar* key, const kChar* label, const QdkProfileRegion64f* defaultValue, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkParamsInfo_AddProfileRegion");
    // A null region is accepted and means no explicit default. The two surface region functions
    // below behave alike.
    return AddParamInfo(InfoOfParams(params), QDK_PARAM_TYPE_PROFILE_REGION, QDK_DATA_TYPE_NONE, key, label, defaultValue, paramInfo);
}

kFx(kStatus) QdkParamsInfo_AddSurfaceRegion(QdkParamsInfo params, const kChar* key, const kChar* label, const QdkRegion3d64f* defaultValue, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkParamsInfo_AddSurfaceRegion");
    return AddParamInfo(InfoOfParams(params), QDK_PARAM_TYPE_SURFACE_REGION, QDK_DATA_TYPE_NONE, key, label, defaultValue, paramInfo);
}

kFx(kStatus) QdkParamsInfo_AddSurfaceRegion2D(QdkParamsInfo params, const kChar* key, const kChar* label, const QdkRegion2d64f* defaultValue, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkParamsInfo_AddSurfaceRegion2D");
    return AddParamInfo(InfoOfParams(params), QDK_PARAM_TYPE_SURFACE_REGION_2D, QDK_DATA_TYPE_NONE, key, label, defaultValue, paramInfo);
}

kFx(kStatus) QdkParamsInfo_AddGeometricFeature(QdkParamsInfo params, const kChar* key, const kChar* label, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkParamsInfo_AddGeometricFeature");
    // No default can be given here, so the value starts at -1. QdkParamInfo_SetDefault can change
    // it afterwards.
    return AddParamInfo(InfoOfParams(params), QDK_PARAM_TYPE_GEOMETRIC_FEATURE, QDK_DATA_TYPE_NONE, key, label, nullptr, paramInfo);
}

kFx(kStatus) QdkParamsInfo_AddPointSetRegion(QdkParamsInfo params, const kChar* key, const kChar* label, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkParamsInfo_AddPointSetRegion");
    return AddParamInfo(InfoOfParams(params), QDK_PARAM_TYPE_POINT_SET_REGION, QDK_DATA_TYPE_NONE, key, label, nullptr, paramInfo);
}

// Counts inputs as well, since they are stored in params along with the ordinary parameters.
kFx(kSize) QdkParamsInfo_Count(QdkParamsInfo params)
{
    ToolInfo* t = InfoOfParams(params);
    return t ? t->params.size() : 0;
}

kFx(QdkParamInfo) QdkParamsInfo_At(QdkParamsInfo params, kSize index)
{
    ToolInfo* t = InfoOfParams(params);
    return t && index < t->params.size() ? t->params[index].get() : nullptr;
}

// Gives null for an unknown key, a null key or a bad handle alike. Inputs can be found by key here
// too.
kFx(QdkParamInfo) QdkParamsInfo_Find(QdkParamsInfo params, const kChar* key)
{
    ToolInfo* t = InfoOfParams(params);
    if (!t || !key) return nullptr;
    for (const auto& p : t->params)
    {
        if (p->key == key) return p.get();
    }
    return nullptr;
}

// The one way to declare an input. It starts at -1 and appears in both the parameter list and the
// input list.
kFx(kStatus) QdkToolInfo_AddInput(QdkToolInfo info, QdkDataType dataType, const kChar* key, const kChar* label, QdkParamInfo* paramInfo)
{
    kFAULT_POINT("QdkToolInfo_AddInput");
    return AddParamInfo(InfoOf(info), QDK_PARAM_TYPE_INPUT, dataType, key, label, nullptr, paramInfo);
}

kFx(kSize) QdkToolInfo_InputCount(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? t->inputs.size() : 0;
}

// The index counts inputs alone, so it generally differs from the index of the same entry in
// QdkParamsInfo_At.
kFx(QdkParamInfo) QdkToolInfo_InputAt(QdkToolInfo info, kSize index)
{
    ToolInfo* t = InfoOf(info);
    return t && index < t->inputs.size() ? t->inputs[index] : nullptr;
}

namespace
{
/* The parameter information's setters: a field, or a limit with its flag. */
template <class T>
kStatus SetField(QdkParamInfo info, T ParamInfo::*field, T value)
{
    // The value must have exactly the field's type, because T is deduced from both arguments.
    // Callers therefore convert first, to std::string or to bool.
    ParamInfo* p = PI(info);
    if (!p) return kERROR_PARAMETER;
    p->*field = value;
    return kOK;
}

// Sets the limit and its flag together. The flag is what makes a limit of 0 distinguishable from
// no limit, and once set it is not cleared here.
template <class T>
kStatus SetLimit(QdkParamInfo info, T ParamInfo::*limit, bool ParamInfo::*has, T value)
{
    ParamInfo* p = PI(info);
    if (!p) return kERROR_PARAMETER;
    p->*limit = value;
    p->*has = true;
    return kOK;
}
}

/* ---- parameter information -------------------------------------------------------------------- */

kFx(kStatus) QdkParamInfo_SetLabel(QdkParamInfo info, const kChar* label)
{
    kFAULT_POINT("QdkParamInfo_SetLabel");
    // Must be tested before the call below, because building a std::string from a null pointer is
    // undefined.
    if (!label) return kERROR_PARAMETER;
    return SetField(info, &ParamInfo::label, std::string(label));
}

kFx(kStatus) QdkParamInfo_SetIsOptional(QdkParamInfo info, kBool optional)
{
    kFAULT_POINT("QdkParamInfo_SetIsOptional");
    // The comparison yields a real bool, which matches the field's type for SetField and maps any
    // non-zero kBool to true.
    return SetField(info, &ParamInfo::optional, optional != kFALSE);
}

kFx(kStatus) QdkParamInfo_SetConfigOptional(QdkParamInfo info, kBool optional)
{
    kFAULT_POINT("QdkParamInfo_SetConfigOptional");
    return SetField(info, &ParamInfo::configOptional, optional != kFALSE);
}

kFx(kStatus) QdkParamInfo_SetUnits(QdkParamInfo info, const kChar* units)
{
    kFAULT_POINT("QdkParamInfo_SetUnits");
    if (!units) return kERROR_PARAMETER;
    return SetField(info, &ParamInfo::units, std::string(units));
}

kFx(kStatus) QdkParamInfo_SetMinInt(QdkParamInfo info, k32s value)
{
    kFAULT_POINT("QdkParamInfo_SetMinInt");
    // The limit is recorded whatever the parameter's type, and is not compared with the maximum or
    // the default.
    return SetLimit(info, &ParamInfo::minInt, &ParamInfo::hasMinInt, value);
}

kFx(kStatus) QdkParamInfo_SetMaxInt(QdkParamInfo info, k32s value)
{
    kFAULT_POINT("QdkParamInfo_SetMaxInt");
    return SetLimit(info, &ParamInfo::maxInt, &ParamInfo::hasMaxInt, value);
}

kFx(kStatus) QdkParamInfo_SetMinFloat(QdkParamInfo info, k64f value)
{
    kFAULT_POINT("QdkParamInfo_SetMinFloat");
    return SetLimit(info, &ParamInfo::minFloat, &ParamInfo::hasMinFloat, value);
}

kFx(kStatus) QdkParamInfo_SetMaxFloat(QdkParamInfo info, k64f value)
{
    kFAULT_POINT("QdkParamInfo_SetMaxFloat");
    return SetLimit(info, &ParamInfo::maxFloat, &ParamInfo::hasMaxFloat, value);
}

// Options keep the order in which they are added, and the same value may appear more than once.
kFx(kStatus) QdkParamInfo_AddOptionInt(QdkParamInfo info, k32s value, const kChar* text)
{
    kFAULT_POINT("QdkParamInfo_AddOptionInt");
    ParamInfo* p = PI(info);
    if (!p || !text) return kERROR_PARAMETER;
    p->options.emplace_back(value, text);
    return kOK;
}

// Removes all options at once, so a tool can rebuild the list with AddOptionInt. The default value
// is not touched.
kFx(kStatus) QdkParamInfo_ClearOptions(QdkParamInfo info)
{
    kFAULT_POINT("QdkParamInfo_ClearOptions");
    ParamInfo* p = PI(info);
    if (!p) return kERROR_PARAMETER;
    p->options.clear();
    return kOK;
}

// Replaces the default after declaration. It reaches configurations constructed later, because
// existing ones hold their own copy.
kFx(kStatus) QdkParamInfo_SetDefault(QdkParamInfo info, k32s value)
{
    kFAULT_POINT("QdkParamInfo_SetDefault");
    ParamInfo* p = PI(info);
    if (!p) return kERROR_PARAMETER;
    switch (p->type)
    {
    case QDK_PARAM_TYPE_INT:
    case QDK_PARAM_TYPE_GEOMETRIC_FEATURE:
    case QDK_PARAM_TYPE_INPUT:
        p->defaultValue.i = value;
        return kOK;
    case QDK_PARAM_TYPE_BOOL:
        p->defaultValue.b = value;
        return kOK;
    case QDK_PARAM_TYPE_FLOAT:
        // The integer is widened, so a value of 3 becomes a default of 3.0. A fractional default
        // has to be given when the parameter is declared.
        p->defaultValue.f = value;
        return kOK;
    default:
        // Strings, regions and point sets cannot be set from an integer, so their default stays as
        // declared.
        return kERROR_MISMATCH;
    }
}

kFx(kStatus) QdkParamInfo_EnableSurfaceRegionZAngle(QdkParamInfo info)
{
    kFAULT_POINT("QdkParamInfo_EnableSurfaceRegionZAngle");
    ParamInfo* p = PI(info);
    if (!p) return kERROR_PARAMETER;
    p->zAngle = true;
    return kOK;
}

// Appends to the list without checking for repeats. The entries are read back by index in the same
// order.
kFx(kStatus) QdkParamInfo_AddDataType(QdkParamInfo info, QdkFeatureDataType type)
{
    kFAULT_POINT("QdkParamInfo_AddDataType");
    ParamInfo* p = PI(info);
    if (!p) return kERROR_PARAMETER;
    p->dataTypes.push_back(type);
    return kOK;
}

kFx(const kChar*) QdkParamInfo_Key(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->key.c_str() : ""; }
kFx(const kChar*) QdkParamInfo_Label(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->label.c_str() : ""; }
// -1 marks a bad handle, while DataType on the next line uses QDK_DATA_TYPE_NONE, which is also
// what ordinary parameters report.
kFx(QdkParamType) QdkParamInfo_Type(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->type : -1; }
kFx(QdkDataType) QdkParamInfo_DataType(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->dataType : QDK_DATA_TYPE_NONE; }
kFx(kBool) QdkParamInfo_IsOptional(QdkParamInfo info) { ParamInfo* p = PI(info); return p && p->optional ? kTRUE : kFALSE; }
kFx(kBool) QdkParamInfo_ConfigOptional(QdkParamInfo info) { ParamInfo* p = PI(info); return p && p->configOptional ? kTRUE : kFALSE; }
kFx(const kChar*) QdkParamInfo_Units(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->units.c_str() : ""; }
// Ask this before reading MinInt. The limit getters return the stored number whether or not a
// limit was ever set, and the same pairing holds for the other three limits.
kFx(kBool) QdkParamInfo_HasMinInt(QdkParamInfo info) { ParamInfo* p = PI(info); return p && p->hasMinInt ? kTRUE : kFALSE; }
kFx(kBool) QdkParamInfo_HasMaxInt(QdkParamInfo info) { ParamInfo* p = PI(info); return p && p->hasMaxInt ? kTRUE : kFALSE; }
kFx(kBool) QdkParamInfo_HasMinFloat(QdkParamInfo info) { ParamInfo* p = PI(info); return p && p->hasMinFloat ? kTRUE : kFALSE; }
kFx(kBool) QdkParamInfo_HasMaxFloat(QdkParamInfo info) { ParamInfo* p = PI(info); return p && p->hasMaxFloat ? kTRUE : kFALSE; }
kFx(k32s) QdkParamInfo_MinInt(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->minInt : 0; }
kFx(k32s) QdkParamInfo_MaxInt(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->maxInt : 0; }
kFx(k64f) QdkParamInfo_MinFloat(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->minFloat : 0; }
kFx(k64f) QdkParamInfo_MaxFloat(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->maxFloat : 0; }
kFx(kSize) QdkParamInfo_OptionCount(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->options.size() : 0; }

// An index out of range gives 0, which can also be a valid option value, so bound the index with
// OptionCount.
kFx(k32s) QdkParamInfo_OptionValueAt(QdkParamInfo info, kSize index)
{
    ParamInfo* p = PI(info);
    return p && index < p->options.size() ? p->options[index].first : 0;
}

kFx(const kChar*) QdkParamInfo_OptionTextAt(QdkParamInfo info, kSize index)
{
    ParamInfo* p = PI(info);
    return p && index < p->options.size() ? p->options[index].second.c_str() : "";
}

kFx(kBool) QdkParamInfo_SurfaceRegionZAngleEnabled(QdkParamInfo info) { ParamInfo* p = PI(info); return p && p->zAngle ? kTRUE : kFALSE; }
kFx(kSize) QdkParamInfo_DataTypeCount(QdkParamInfo info) { ParamInfo* p = PI(info); return p ? p->dataTypes.size() : 0; }

// Out of range gives -1 here, not 0 as for option values.
kFx(QdkFeatureDataType) QdkParamInfo_DataTypeAt(QdkParamInfo info, kSize index)
{
    ParamInfo* p = PI(info);
    return p && index < p->dataTypes.size() ? p->dataTypes[index] : -1;
}

kFx(k32s) QdkParamInfo_DefaultInt(QdkParamInfo info)
{
    ParamInfo* p = PI(info);
    if (!p) return 0;
    // The same three types that the configuration side treats as integers. A bool is left out, so
    // its default reads as 0 here even when it is true.
    bool isInt = p->type == QDK_PARAM_TYPE_INT || p->type == QDK_PARAM_TYPE_GEOMETRIC_FEATURE || p->type == QDK_PARAM_TYPE_INPUT;
    return isInt ? p->defaultValue.i : 0;
}

// No conversion from integers: an int declared with default 5 gives 0 here, although
// QdkParam_AsFloat on the configured parameter gives 5.
kFx(k64f) QdkParamInfo_DefaultFloat(QdkParamInfo info)
{
    ParamInfo* p = PI(info);
    return p && p->type == QDK_PARAM_TYPE_FLOAT ? p->defaultValue.f : 0;
}

kFx(kBool) QdkParamInfo_DefaultBool(QdkParamInfo info)
{
    ParamInfo* p = PI(info);
    return p && p->type == QDK_PARAM_TYPE_BOOL ? p->defaultValue.b : kFALSE;
}

// Null means a bad handle or a parameter of another type. A string parameter without a default
// gives its stored text, not null.
kFx(const kChar*) QdkParamInfo_DefaultString(QdkParamInfo info)
{
    ParamInfo* p = PI(info);
    return p && p->type == QDK_PARAM_TYPE_STRING ? p->defaultValue.s.c_str() : nullptr;
}

// Points into the declaration itself, so it is borrowed and must not outlive the tool information.
// The two surface region getters work the same way.
kFx(const QdkProfileRegion64f*) QdkParamInfo_DefaultProfileRegion(QdkParamInfo info)
{
    ParamInfo* p = PI(info);
    return p && p->type == QDK_PARAM_TYPE_PROFILE_REGION ? &p->defaultValue.profile : nullptr;
}

kFx(const QdkRegion3d64f*) QdkParamInfo_DefaultSurfaceRegion(QdkParamInfo info)
{
    ParamInfo* p = PI(info);
    return p && p->type == QDK_PARAM_TYPE_SURFACE_REGION ? &p->defaultValue.surface : nullptr;
}

kFx(const QdkRegion2d64f*) QdkParamInfo_DefaultSurfaceRegion2D(QdkParamInfo info)
{
    ParamInfo* p = PI(info);
    return p && p->type == QDK_PARAM_TYPE_SURFACE_REGION_2D ? &p->defaultValue.surface2d : nullptr;
}

/* ---- outputs ------------------------------------------------------------------------------------- */

kFx(kStatus) QdkToolInfo_AddOutput(QdkToolInfo info, QdkDataType kind, const kChar* key, const kChar* label, QdkToolOutputInfo* outputInfo)
{
    kFAULT_POINT("QdkToolInfo_AddOutput");
    // Accepts any kind, measurements and features included, and GroupOf sorts it into the right
    // list. This makes it the general form of the two functions below.
    return AddOutputInfo(info, kind, key, label, outputInfo);
}

kFx(kStatus) QdkToolInfo_AddMeasurement(QdkToolInfo info, const kChar* name, QdkMeasurementInfo* measurementInfo)
{
    kFAULT_POINT("QdkToolInfo_AddMeasurement");
    // One text serves as both key and label, and since a configuration names its outputs by key,
    // it is also the first name of the configured measurement.
    return AddOutputInfo(info, QDK_DATA_TYPE_MEASUREMENT, name, name, measurementInfo);
}

kFx(kStatus) QdkToolInfo_AddFeature(QdkToolInfo info, QdkDataType kind, const kChar* key, const kChar* label, QdkFeatureInfo* featureInfo)
{
    kFAULT_POINT("QdkToolInfo_AddFeature");
    // Without this test another kind would be accepted and filed under measurements or data, where
    // FeatureAt could not find it.
    if (!QDK_DATA_TYPE_IS_FEATURE(kind)) return kERROR_PARAMETER;
    return AddOutputInfo(info, kind, key, label, featureInfo);
}

// Covers all groups, so it equals the measurement, feature and data output counts added together.
kFx(kSize) QdkToolInfo_OutputCount(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? t->outputs.size() : 0;
}

// Indexes outputs in the order they were declared, across all groups. To find the position within
// one group, use KindIndex.
kFx(QdkToolOutputInfo) QdkToolInfo_OutputAt(QdkToolInfo info, kSize index)
{
    ToolInfo* t = InfoOf(info);
    return t && index < t->outputs.size() ? t->outputs[index].get() : nullptr;
}

kFx(kSize) QdkToolInfo_MeasurementCount(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? t->measurements.size() : 0;
}

kFx(QdkMeasurementInfo) QdkToolInfo_MeasurementAt(QdkToolInfo info, kSize index)
{
    ToolInfo* t = InfoOf(info);
    return t && index < t->measurements.size() ? t->measurements[index] : nullptr;
}

kFx(kSize) QdkToolInfo_FeatureCount(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? t->features.size() : 0;
}

// The index is the output's kindIndex. It also matches the id that a newly constructed
// configuration gives the feature.
kFx(QdkFeatureInfo) QdkToolInfo_FeatureAt(QdkToolInfo info, kSize index)
{
    ToolInfo* t = InfoOf(info);
    return t && index < t->features.size() ? t->features[index] : nullptr;
}

kFx(kSize) QdkToolInfo_DataOutputCount(QdkToolInfo info)
{
    ToolInfo* t = InfoOf(info);
    return t ? t->dataOutputs.size() : 0;
}

kFx(QdkToolDataOutputInfo) QdkToolInfo_DataOutputAt(QdkToolInfo info, kSize index)
{
    ToolInfo* t = InfoOf(info);
    return t && index < t->dataOutputs.size() ? t->dataOutputs[index] : nullptr;
}

// Copied into each configuration's measurement at construction, so it has to be set before then to
// take effect there.
kFx(kStatus) QdkMeasurementInfo_SetValueType(QdkMeasurementInfo info, k32s valueType)
{
    kFAULT_POINT("QdkMeasurementInfo_SetValueType");
    OutputInfo* o = OI(info);
    if (!o) return kERROR_PARAMETER;
    // The handle type is shared by all outputs, so the group is tested here to keep the value type
    // off features and data outputs.
    if (GroupOf(o->kind) != OutputGroup::Measurement) return kERROR_MISMATCH;
    o->valueType = valueType;
    return kOK;
}

// Reads the field without testing the group, so any output handle gives its stored value.
kFx(k32s) QdkMeasurementInfo_ValueType(QdkMeasurementInfo info)
{
    OutputInfo* o = OI(info);
    return o ? o->valueType : 0;
}

kFx(kStatus) QdkToolDataOutputInfo_SetHasIntensity(QdkToolDataOutputInfo info, kBool hasIntensity)
{
    kFAULT_POINT("QdkToolDataOutputInfo_SetHasIntensity");
    OutputInfo* o = OI(info);
    if (!o) return kERROR_PARAMETER;
    // Intensity can be declared for data outputs alone. Measurements and features give
    // kERROR_MISMATCH.
    if (GroupOf(o->kind) != OutputGroup::Data) return kERROR_MISMATCH;
    o->hasIntensity = hasIntensity != kFALSE;
    return kOK;
}

kFx(kBool) QdkToolDataOutputInfo_HasIntensity(QdkToolDataOutputInfo info)
{
    OutputInfo* o = OI(info);
    return o && o->hasIntensity ? kTRUE : kFALSE;
}

// Changes the label and leaves the key alone. New configurations take their output names from the
// key, so those names do not follow this call.
kFx(kStatus) QdkToolOutputInfo_SetLabel(QdkToolOutputInfo info, const kChar* label)
{
    kFAULT_POINT("QdkToolOutputInfo_SetLabel");
    OutputInfo* o = OI(info);
    if (!o || !label) return kERROR_PARAMETER;
    o->label = label;
    return kOK;
}

kFx(QdkDataType) QdkToolOutputInfo_Kind(QdkToolOutputInfo info) { OutputInfo* o = OI(info); return o ? o->kind : -1; }
kFx(const kChar*) QdkToolOutputInfo_Key(QdkToolOutputInfo info) { OutputInfo* o = OI(info); return o ? o->key.c_str() : ""; }
kFx(const kChar*) QdkToolOutputInfo_Label(QdkToolOutputInfo info) { OutputInfo* o = OI(info); return o ? o->label.c_str() : ""; }
// Position within the output's own group, fixed when it was declared. -1 marks a bad handle, since
// 0 is a valid position.
kFx(k32s) QdkToolOutputInfo_KindIndex(QdkToolOutputInfo info) { OutputInfo* o = OI(info); return o ? o->kindIndex : -1; }
