/* XML documents over pugixml. */
#include <kApi/kXml.h>
#include <kApi/kFile.h>
#include "xkServices.h"
#include <pugixml.hpp>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <sstream>
#include <strings.h>

namespace xk
{
namespace
{
struct XmlObject
{
    kObjectHeader header;
    pugi::xml_document* document;
};

XmlObject* AsXml(kXml xml)
{
    XmlObject* x = Cast<XmlObject>(xml, kTypeOf(kXml));
    return (x && x->document) ? x : nullptr;
}

kXmlItem ToItem(pugi::xml_node node)
{
    return reinterpret_cast<kXmlItem>(node.internal_object());
}

pugi::xml_node ToNode(kXmlItem item)
{
    return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(item));
}

/* The element an item stands for; a null item stands for the document. */
pugi::xml_node NodeOf(XmlObject* x, kXmlItem item)
{
    return item ? ToNode(item) : pugi::xml_node(*x->document);
}

pugi::xml_node RootElement(XmlObject* x) { return x->document->document_element(); }

std::vector<std::string> Split(const char* path)
{
    std::vector<std::string> parts;
    std::string p(path), part;
    std::stringstream in(p);
    while (std::getline(in, part, '/'))
    {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

/* Where a path given with `parent` starts (see kXml.h), and how many of its names that uses up. */
pugi::xml_node Start(XmlObject* x, kXmlItem parent, const std::vector<std::string>& parts, size_t* used)
{
    *used = 0;
    if (parent) return ToNode(parent);
    pugi::xml_node root = RootElement(x);
    if (!root) return pugi::xml_node(*x->document);
    if (!parts.empty() && parts[0] == root.name()) *used = 1;
    return root;
}

pugi::xml_node Find(XmlObject* x, kXmlItem parent, const char* path)
{
    if (!path) return pugi::xml_node();
    std::vector<std::string> parts = Split(path);
    if (parts.empty()) return pugi::xml_node();
    size_t used = 0;
    pugi::xml_node node = Start(x, parent, parts, &used);
    for (size_t i = used; i < parts.size() && node; ++i) node = node.child(parts[i].c_str());
    return node.type() == pugi::node_element ? node : pugi::xml_node();
}

/* Finds or makes the element at a path. */
pugi::xml_node Make(XmlObject* x, kXmlItem parent, const char* path)
{
    if (!path) return pugi::xml_node();
    std::vector<std::string> parts = Split(path);
    if (parts.empty()) return pugi::xml_node();
    size_t used = 0;
    pugi::xml_node node = Start(x, parent, parts, &used);
    for (size_t i = used; i < parts.size() && node; ++i)
    {
        pugi::xml_node next = node.child(parts[i].c_str());
        if (!next) next = node.append_child(parts[i].c_str());
        node = next;
    }
    return node;
}

std::string Trimmed(const char* text)
{
    std::string s(text ? text : "");
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

kStatus ParseSize(const char* text, kSize* value)
{
    std::string s = Trimmed(text);
    if (s.empty()) return kERROR_PARAMETER;
    size_t i = (s[0] == '+') ? 1 : 0;
    if (i == s.size()) return kERROR_PARAMETER;
    k64u v = 0;
    for (; i < s.size(); ++i)
    {
        if (s[i] < '0' || s[i] > '9') return kERROR_PARAMETER;
        k64u digit = (k64u)(s[i] - '0');
        if (v > (UINT64_MAX - digit) / 10) return kERROR_PARAMETER;
        v = v * 10 + digit;
    }
    if (v > (k64u)SIZE_MAX) return kERROR_PARAMETER;
    *value = (kSize)v;
    return kOK;
}

kStatus Parse32s(const char* text, k32s* value)
{
    std::string s = Trimmed(text);
    if (s.empty()) return kERROR_PARAMETER;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || v < INT32_MIN || v > INT32_MAX) return kERROR_PARAMETER;
    *value = (k32s)v;
    return kOK;
}

kStatus Parse64f(const char* text, k64f* value)
{
    std::string s = Trimmed(text);
    if (s.empty()) return kERROR_PARAMETER;
    char* end = nullptr;
    k64f v = std::strtod(s.c_str(), &end);
    if (*end) return kERROR_PARAMETER;
    *value = v;
    return kOK;
}

kStatus ParseBool(const char* text, kBool* value)
{
    std::string s = Trimmed(text);
    if (s == "1" || strcasecmp(s.c_str(), "true") == 0) *value = kTRUE;
    else if (s == "0" || strcasecmp(s.c_str(), "false") == 0) *value = kFALSE;
    else return kERROR_PARAMETER;
    return kOK;
}

std::string Format64f(k64f value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.17g", value);
    return buffer;
}

std::string FormatSize(kSize value) { return std::to_string((unsigned long long)value); }
std::string Format32s(k32s value) { return std::to_string(value); }
std::string FormatBool(kBool value) { return value ? "true" : "false"; }

kStatus ReleaseXml(kObject object)
{
    XmlObject* x = static_cast<XmlObject*>(object);
    delete x->document;
    x->document = nullptr;
    return kOK;
}

kStatus NewXml(kXml* xml, kAlloc allocator, XmlObject** out)
{
    if (!xml) return kERROR_PARAMETER;
    BindRelease(kTypeOf(kXml), ReleaseXml);
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, kTypeOf(kXml), sizeof(XmlObject), allocator);
    if (status != kOK) return status;
    XmlObject* x = static_cast<XmlObject*>(object);
    x->document = new (std::nothrow) pugi::xml_document;
    if (!x->document)
    {
        kObject_Destroy(object);
        return kERROR_MEMORY;
    }
    *out = x;
    return kOK;
}

kStatus Parsed(const pugi::xml_parse_result& result, XmlObject* x)
{
    if (result.status == pugi::status_out_of_memory) return kERROR_MEMORY;
    if (!result || !RootElement(x)) return kERROR_FORMAT;
    return kOK;
}

/* Typed access to an attribute, an item's text or a child's text. */
template <typename T>
kStatus AttrGet(kXml xml, kXmlItem item, const kChar* name, T* value, kStatus (*parse)(const char*, T*))
{
    XmlObject* x = AsXml(xml);
    if (!x || !item || !name || !value) return kERROR_PARAMETER;
    pugi::xml_attribute a = ToNode(item).attribute(name);
    if (!a) return kERROR_NOT_FOUND;
    return parse(a.value(), value);
}

kStatus AttrSet(kXml xml, kXmlItem item, const kChar* name, const std::string& text)
{
    XmlObject* x = AsXml(xml);
    if (!x || !item || !name || !*name) return kERROR_PARAMETER;
    pugi::xml_node node = ToNode(item);
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    return (a && a.set_value(text.c_str())) ? kOK : kERROR_MEMORY;
}

template <typename T>
kStatus TextGet(pugi::xml_node node, T* value, kStatus (*parse)(const char*, T*))
{
    if (!node) return kERROR_NOT_FOUND;
    return parse(node.child_value(), value);
}

kStatus TextSet(pugi::xml_node node, const std::string& text)
{
    if (!node) return kERROR_PARAMETER;
    return node.text().set(text.c_str()) ? kOK : kERROR_MEMORY;
}
}
}

using xk::XmlObject;

kFx(kStatus) kXml_Construct(kXml* xml, kAlloc allocator)
{
    kFAULT_POINT("kXml_Construct");
    XmlObject* x = nullptr;
    kStatus status = xk::NewXml(xml, allocator, &x);
    if (status != kOK) return status;
    *xml = x;
    return kOK;
}

kFx(kStatus) kXml_Load(kXml* xml, const kChar* path, kAlloc allocator)
{
    kFAULT_POINT("kXml_Load");
    if (!xml) return kERROR_PARAMETER;
    // Read through the file layer, which keeps to the user and platform directories.
    {
        xk::Beneath at;
        xk::EntryKind kind;
        kStatus found = xk::OpenBeneath(path, false, &at);
        if (found == kOK) found = xk::KindBeneath(at, &kind);
        if (found != kOK) return found;
        if (kind == xk::kEntryLink) return kERROR_PERMISSION;
        if (kind != xk::kEntryFile) return kERROR_NOT_FOUND;
    }
    void* data = nullptr;
    kSize size = 0;
    kStatus status = kFile_Load(path, &data, &size, kAlloc_App());
    if (status != kOK) return status;
    XmlObject* x = nullptr;
    if ((status = xk::NewXml(xml, allocator, &x)) == kOK)
    {
        status = xk::Parsed(x->document->load_buffer(size ? data : "", size), x);
        if (status != kOK) kObject_Destroy(x);
        else *xml = x;
    }
    if (data) kAlloc_Free(kAlloc_App(), data);
    return status;
}

kFx(kStatus) kXml_LoadBytes(kXml* xml, const void* data, kSize size, kAlloc allocator)
{
    kFAULT_POINT("kXml_LoadBytes");
    if (!xml || (!data && size)) return kERROR_PARAMETER;
    XmlObject* x = nullptr;
    kStatus status = xk::NewXml(xml, allocator, &x);
    if (status != kOK) return status;
    status = size ? xk::Parsed(x->document->load_buffer(data, size), x) : kERROR_FORMAT;
    if (status != kOK)
    {
        kObject_Destroy(x);
        return status;
    }
    *xml = x;
    return kOK;
}

kFx(kStatus) kXml_Save(kXml xml, const kChar* path)
{
    kFAULT_POINT("kXml_Save");
    XmlObject* x = xk::AsXml(xml);
    if (!x) return kERROR_PARAMETER;
    std::ostringstream text;
    x->document->save(text);
    const std::string bytes = text.str();
    return kFile_Save(path, bytes.data(), bytes.size());
}

kFx(kStatus) kXml_ToText(kXml xml, kChar* text, kSize capacity)
{
    kFAULT_POINT("kXml_ToText");
    XmlObject* x = xk::AsXml(xml);
    if (!x || !text || capacity == 0) return kERROR_PARAMETER;
    std::ostringstream out;
    x->document->save(out);
    return xk::CopyOut(out.str(), text, capacity);
}

kFx(kXmlItem) kXml_Root(kXml xml)
{
    XmlObject* x = xk::AsXml(xml);
    return x ? xk::ToItem(xk::RootElement(x)) : nullptr;
}

kFx(kXmlItem) kXml_FindChild(kXml xml, kXmlItem parent, const kChar* path)
{
    XmlObject* x = xk::AsXml(xml);
    return x ? xk::ToItem(xk::Find(x, parent, path)) : nullptr;
}

kFx(kXmlItem) kXml_FirstChild(kXml xml, kXmlItem parent)
{
    XmlObject* x = xk::AsXml(xml);
    if (!x) return nullptr;
    for (pugi::xml_node n = xk::NodeOf(x, parent).first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return xk::ToItem(n);
    return nullptr;
}

kFx(kXmlItem) kXml_NextSibling(kXml xml, kXmlItem item)
{
    if (!xk::AsXml(xml) || !item) return nullptr;
    for (pugi::xml_node n = xk::ToNode(item).next_sibling(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return xk::ToItem(n);
    return nullptr;
}

kFx(kSize) kXml_ChildCount(kXml xml, kXmlItem parent)
{
    XmlObject* x = xk::AsXml(xml);
    if (!x) return 0;
    kSize count = 0;
    for (pugi::xml_node n = xk::NodeOf(x, parent).first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) ++count;
    return count;
}

kFx(const kChar*) kXml_ItemName(kXml xml, kXmlItem item)
{
    if (!xk::AsXml(xml) || !item) return "";
    return xk::ToNode(item).name();
}

kFx(kStatus) kXml_AddItem(kXml xml, kXmlItem parent, const kChar* name, kXmlItem* item)
{
    kFAULT_POINT("kXml_AddItem");
    XmlObject* x = xk::AsXml(xml);
    if (!x || !name || !*name || std::strchr(name, '/')) return kERROR_PARAMETER;
    if (!parent && xk::RootElement(x)) return kERROR_ALREADY_EXISTS;
    pugi::xml_node n = xk::NodeOf(x, parent).append_child(name);
    if (!n) return kERROR_MEMORY;
    if (item) *item = xk::ToItem(n);
    return kOK;
}

kFx(kStatus) kXml_AttrText(kXml xml, kXmlItem item, const kChar* name, kChar* text, kSize capacity)
{
    kFAULT_POINT("kXml_AttrText");
    if (!xk::AsXml(xml) || !item || !name || !text || capacity == 0) return kERROR_PARAMETER;
    pugi::xml_attribute a = xk::ToNode(item).attribute(name);
    if (!a) return kERROR_NOT_FOUND;
    return xk::CopyOut(a.value(), text, capacity);
}

kFx(kStatus) kXml_AttrSize(kXml xml, kXmlItem item, const kChar* name, kSize* value)
{
    kFAULT_POINT("kXml_AttrSize");
    return xk::AttrGet(xml, item, name, value, xk::ParseSize);
}

kFx(kStatus) kXml_Attr32s(kXml xml, kXmlItem item, const kChar* name, k32s* value)
{
    kFAULT_POINT("kXml_Attr32s");
    return xk::AttrGet(xml, item, name, value, xk::Parse32s);
}

kFx(kStatus) kXml_Attr64f(kXml xml, kXmlItem item, const kChar* name, k64f* value)
{
    kFAULT_POINT("kXml_Attr64f");
    return xk::AttrGet(xml, item, name, value, xk::Parse64f);
}

kFx(kStatus) kXml_AttrBool(kXml xml, kXmlItem item, const kChar* name, kBool* value)
{
    kFAULT_POINT("kXml_AttrBool");
    return xk::AttrGet(xml, item, name, value, xk::ParseBool);
}

kFx(kStatus) kXml_SetAttrText(kXml xml, kXmlItem item, const kChar* name, const kChar* text)
{
    kFAULT_POINT("kXml_SetAttrText");
    if (!text) return kERROR_PARAMETER;
    return xk::AttrSet(xml, item, name, text);
}

kFx(kStatus) kXml_SetAttrSize(kXml xml, kXmlItem item, const kChar* name, kSize value)
{
    kFAULT_POINT("kXml_SetAttrSize");
    return xk::AttrSet(xml, item, name, xk::FormatSize(value));
}

kFx(kStatus) kXml_SetAttr32s(kXml xml, kXmlItem item, const kChar* name, k32s value)
{
    kFAULT_POINT("kXml_SetAttr32s");
    return xk::AttrSet(xml, item, name, xk::Format32s(value));
}

kFx(kStatus) kXml_SetAttr64f(kXml xml, kXmlItem item, const kChar* name, k64f value)
{
    kFAULT_POINT("kXml_SetAttr64f");
    return xk::AttrSet(xml, item, name, xk::Format64f(value));
}

kFx(kStatus) kXml_SetAttrBool(kXml xml, kXmlItem item, const kChar* name, kBool value)
{
    kFAULT_POINT("kXml_SetAttrBool");
    return xk::AttrSet(xml, item, name, xk::FormatBool(value));
}

kFx(kStatus) kXml_ItemString(kXml xml, kXmlItem item, kChar* text, kSize capacity)
{
    kFAULT_POINT("kXml_ItemString");
    if (!xk::AsXml(xml) || !item || !text || capacity == 0) return kERROR_PARAMETER;
    return xk::CopyOut(xk::ToNode(item).child_value(), text, capacity);
}

#define xkXML_ITEM_ACCESS(NAME, TYPE, PARSE, FORMAT) \
    kFx(kStatus) kXml_Item##NAME(kXml xml, kXmlItem item, TYPE* value) \
    { \
        kFAULT_POINT("kXml_Item" #NAME); \
        if (!xk::AsXml(xml) || !item || !value) return kERROR_PARAMETER; \
        return xk::TextGet(xk::ToNode(item), value, PARSE); \
    } \
    kFx(kStatus) kXml_SetItem##NAME(kXml xml, kXmlItem item, TYPE value) \
    { \
        kFAULT_POINT("kXml_SetItem" #NAME); \
        if (!xk::AsXml(xml) || !item) return kERROR_PARAMETER; \
        return xk::TextSet(xk::ToNode(item), FORMAT(value)); \
    } \
    kFx(kStatus) kXml_Child##NAME(kXml xml, kXmlItem parent, const kChar* path, TYPE* value) \
    { \
        kFAULT_POINT("kXml_Child" #NAME); \
        XmlObject* x = xk::AsXml(xml); \
        if (!x || !path || !value) return kERROR_PARAMETER; \
        return xk::TextGet(xk::Find(x, parent, path), value, PARSE); \
    } \
    kFx(kStatus) kXml_SetChild##NAME(kXml xml, kXmlItem parent, const kChar* path, TYPE value) \
    { \
        kFAULT_POINT("kXml_SetChild" #NAME); \
        XmlObject* x = xk::AsXml(xml); \
        if (!x || !path) return kERROR_PARAMETER; \
        return xk::TextSet(xk::Make(x, parent, path), FORMAT(value)); \
    }

xkXML_ITEM_ACCESS(Size, kSize, xk::ParseSize, xk::FormatSize)
xkXML_ITEM_ACCESS(32s, k32s, xk::Parse32s, xk::Format32s)
xkXML_ITEM_ACCESS(64f, k64f, xk::Parse64f, xk::Format64f)
xkXML_ITEM_ACCESS(Bool, kBool, xk::ParseBool, xk::FormatBool)

kFx(kStatus) kXml_SetItemString(kXml xml, kXmlItem item, const kChar* text)
{
    kFAULT_POINT("kXml_SetItemString");
    if (!xk::AsXml(xml) || !item || !text) return kERROR_PARAMETER;
    return xk::TextSet(xk::ToNode(item), text);
}

kFx(kStatus) kXml_ChildText(kXml xml, kXmlItem parent, const kChar* path, kChar* text, kSize capacity)
{
    kFAULT_POINT("kXml_ChildText");
    XmlObject* x = xk::AsXml(xml);
    if (!x || !path || !text || capacity == 0) return kERROR_PARAMETER;
    pugi::xml_node node = xk::Find(x, parent, path);
    if (!node) return kERROR_NOT_FOUND;
    return xk::CopyOut(node.child_value(), text, capacity);
}

kFx(kStatus) kXml_SetChildText(kXml xml, kXmlItem parent, const kChar* path, const kChar* text)
{
    kFAULT_POINT("kXml_SetChildText");
    XmlObject* x = xk::AsXml(xml);
    if (!x || !path || !text) return kERROR_PARAMETER;
    return xk::TextSet(xk::Make(x, parent, path), text);
}
