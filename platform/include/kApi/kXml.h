/* XML documents.
 *
 * Items are elements. A null parent item stands for the document: a name or slash path given
 * with it starts at the root element when its first name is the root's, else below the root
 * element ("Transform/Devices/Device/X" finds X under a root <Transform> and under any root that
 * holds a <Transform>). Paths name one child per step, the first of that name. Item handles stay
 * valid while the document lives and the item is not removed.
 *
 * Getters: a missing item or attribute gives kERROR_NOT_FOUND; a value that does not parse
 * completely as the asked type (or does not fit it) gives -997. Booleans are "true"/"false"
 * (any case) or "1"/"0". Numbers are written with 17 significant digits. */
#ifndef K_XML_H
#define K_XML_H

#include <kApi/kObject.h>

kBeginHeader

typedef struct xkXmlItemStruct* kXmlItem;

kFx(kStatus) kXml_Construct(kXml* xml, kAlloc allocator);                   /* an empty document */
kFx(kStatus) kXml_Load(kXml* xml, const kChar* path, kAlloc allocator);      /* platform path */
kFx(kStatus) kXml_LoadBytes(kXml* xml, const void* data, kSize size, kAlloc allocator);
kFx(kStatus) kXml_Save(kXml xml, const kChar* path);
/* The document as text; a text that does not fit gives kERROR_OVERFLOW (cut and terminated). */
kFx(kStatus) kXml_ToText(kXml xml, kChar* text, kSize capacity);

kFx(kXmlItem) kXml_Root(kXml xml);
kFx(kXmlItem) kXml_FindChild(kXml xml, kXmlItem parent, const kChar* path);
kFx(kXmlItem) kXml_FirstChild(kXml xml, kXmlItem parent);
kFx(kXmlItem) kXml_NextSibling(kXml xml, kXmlItem item);
kFx(kSize) kXml_ChildCount(kXml xml, kXmlItem parent);
kFx(const kChar*) kXml_ItemName(kXml xml, kXmlItem item);                  /* "" for null */
/* Appends a new element; with a null parent it becomes the root (kERROR_ALREADY_EXISTS when there
 * is one). */
kFx(kStatus) kXml_AddItem(kXml xml, kXmlItem parent, const kChar* name, kXmlItem* item);

/* Attributes of an item. */
kFx(kStatus) kXml_AttrText(kXml xml, kXmlItem item, const kChar* name, kChar* text, kSize capacity);
kFx(kStatus) kXml_AttrSize(kXml xml, kXmlItem item, const kChar* name, kSize* value);
kFx(kStatus) kXml_Attr32s(kXml xml, kXmlItem item, const kChar* name, k32s* value);
kFx(kStatus) kXml_Attr64f(kXml xml, kXmlItem item, const kChar* name, k64f* value);
kFx(kStatus) kXml_AttrBool(kXml xml, kXmlItem item, const kChar* name, kBool* value);
kFx(kStatus) kXml_SetAttrText(kXml xml, kXmlItem item, const kChar* name, const kChar* text);
kFx(kStatus) kXml_SetAttrSize(kXml xml, kXmlItem item, const kChar* name, kSize value);
kFx(kStatus) kXml_SetAttr32s(kXml xml, kXmlItem item, const kChar* name, k32s value);
kFx(kStatus) kXml_SetAttr64f(kXml xml, kXmlItem item, const kChar* name, k64f value);
kFx(kStatus) kXml_SetAttrBool(kXml xml, kXmlItem item, const kChar* name, kBool value);

/* The text content of an item (surrounding white space ignored when parsing numbers). */
kFx(kStatus) kXml_ItemString(kXml xml, kXmlItem item, kChar* text, kSize capacity);
kFx(kStatus) kXml_ItemSize(kXml xml, kXmlItem item, kSize* value);
kFx(kStatus) kXml_Item32s(kXml xml, kXmlItem item, k32s* value);
kFx(kStatus) kXml_Item64f(kXml xml, kXmlItem item, k64f* value);
kFx(kStatus) kXml_ItemBool(kXml xml, kXmlItem item, kBool* value);
kFx(kStatus) kXml_SetItemString(kXml xml, kXmlItem item, const kChar* text);
kFx(kStatus) kXml_SetItemSize(kXml xml, kXmlItem item, kSize value);
kFx(kStatus) kXml_SetItem32s(kXml xml, kXmlItem item, k32s value);
kFx(kStatus) kXml_SetItem64f(kXml xml, kXmlItem item, k64f value);
kFx(kStatus) kXml_SetItemBool(kXml xml, kXmlItem item, kBool value);

/* The text content of the item at a slash path below parent. The setters create the missing
 * elements of the path. */
kFx(kStatus) kXml_ChildText(kXml xml, kXmlItem parent, const kChar* path, kChar* text, kSize capacity);
kFx(kStatus) kXml_ChildSize(kXml xml, kXmlItem parent, const kChar* path, kSize* value);
kFx(kStatus) kXml_Child32s(kXml xml, kXmlItem parent, const kChar* path, k32s* value);
kFx(kStatus) kXml_Child64f(kXml xml, kXmlItem parent, const kChar* path, k64f* value);
kFx(kStatus) kXml_ChildBool(kXml xml, kXmlItem parent, const kChar* path, kBool* value);
kFx(kStatus) kXml_SetChildText(kXml xml, kXmlItem parent, const kChar* path, const kChar* text);
kFx(kStatus) kXml_SetChildSize(kXml xml, kXmlItem parent, const kChar* path, kSize value);
kFx(kStatus) kXml_SetChild32s(kXml xml, kXmlItem parent, const kChar* path, k32s value);
kFx(kStatus) kXml_SetChild64f(kXml xml, kXmlItem parent, const kChar* path, k64f value);
kFx(kStatus) kXml_SetChildBool(kXml xml, kXmlItem parent, const kChar* path, kBool value);

kEndHeader

#endif
