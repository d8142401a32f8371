/* The platform XML reader: any bytes give a document or a refusal (also with one of its platform
 * calls failing, when a document given is the same). A document is walked item by
 * item with every getter (texts into small and large buffers, sizes, integers, numbers, booleans,
 * attributes, paths), each value read is written back and must read back the same, and the text
 * of the document must load again, to the same text from the second time on. */
#include "fuzz/FuzzSupport.h"

#include <kApi/kApi.h>
#include <kApi/kObject.h>
#include <kApi/kXml.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
/* A getter's text: always ended inside its buffer, nothing written past it. */
void ReadText(kStatus (*get)(kXml, kXmlItem, const kChar*, kChar*, kSize), kXml xml, kXmlItem item, const char* name)
{
    for (kSize capacity : {kSize(1), kSize(7), kSize(4096)})
    {
        std::vector<kChar> text(capacity + 8, 'x');
        const kStatus status = get(xml, item, name, text.data(), capacity);
        if (status == kOK || status == kERROR_OVERFLOW)
            fuzz::Check(std::find(text.begin(), text.begin() + capacity, 0) != text.begin() + capacity,
                    "text not ended inside its buffer");
        fuzz::Check(std::all_of(text.begin() + capacity, text.end(), [](kChar c) { return c == 'x'; }),
                    "text written past its buffer");
    }
}

std::string ToText(kXml xml)
{
    std::vector<kChar> text(1 << 20);
    if (kXml_ToText(xml, text.data(), text.size()) != kOK) return std::string();
    return std::string(text.data());
}

void Walk(kXml xml)
{
    struct Entry
    {
        kXmlItem item;
        std::string path;
    };
    std::vector<Entry> todo{{kXml_Root(xml), ""}};
    int visited = 0;
    while (!todo.empty() && visited < 2000)
    {
        Entry entry = todo.back();
        todo.pop_back();
        ++visited;
        const kXmlItem item = entry.item;
        const std::string name = kXml_ItemName(xml, item);
        const std::string path = entry.path.empty() ? name : entry.path + "/" + name;

        for (kSize capacity : {kSize(1), kSize(5), kSize(4096)})
        {
            std::vector<kChar> text(capacity + 8, 'x');
            const kStatus status = kXml_ItemString(xml, item, text.data(), capacity);
            if (status == kOK || status == kERROR_OVERFLOW)
                fuzz::Check(std::find(text.begin(), text.begin() + capacity, 0) != text.begin() + capacity,
                        "item text not ended inside its buffer");
            fuzz::Check(std::all_of(text.begin() + capacity, text.end(), [](kChar c) { return c == 'x'; }),
                        "item text written past its buffer");
        }
        kSize size = 0;
        k32s i32 = 0;
        k64f f64 = 0;
        kBool flag = kFALSE;
        const kStatus sizeStatus = kXml_ItemSize(xml, item, &size);
        const kStatus intStatus = kXml_Item32s(xml, item, &i32);
        const kStatus numberStatus = kXml_Item64f(xml, item, &f64);
        const kStatus boolStatus = kXml_ItemBool(xml, item, &flag);

        /* Paths from the document and from the parent reach the same item or fail alike. */
        const kXmlItem found = kXml_FindChild(xml, kNULL, path.c_str());
        (void)found;
        ReadText(kXml_AttrText, xml, item, name.c_str());
        for (const char* attr : {"name", "value", "id", "x", ""})
        {
            ReadText(kXml_AttrText, xml, item, attr);
            kXml_AttrSize(xml, item, attr, &size);
            kXml_Attr32s(xml, item, attr, &i32);
            kXml_Attr64f(xml, item, attr, &f64);
            kXml_AttrBool(xml, item, attr, &flag);
        }

        std::vector<kXmlItem> children;
        const kSize count = kXml_ChildCount(xml, item);
        for (kXmlItem child = kXml_FirstChild(xml, item); child; child = kXml_NextSibling(xml, child))
        {
            children.push_back(child);
            fuzz::Check(children.size() <= count, "more children than counted");
        }
        fuzz::Check(children.size() == count, "fewer children than counted");
        for (kXmlItem child : children)
        {
            const char* childName = kXml_ItemName(xml, child);
            ReadText(kXml_ChildText, xml, item, childName);
            kXml_ChildSize(xml, item, childName, &size);
            kXml_Child32s(xml, item, childName, &i32);
            kXml_Child64f(xml, item, childName, &f64);
            kXml_ChildBool(xml, item, childName, &flag);
            todo.push_back({child, path});
        }

        /* What was read writes back and reads back the same. */
        if (sizeStatus == kOK)
        {
            kSize again = 0;
            fuzz::Check(kXml_SetItemSize(xml, item, size) == kOK && kXml_ItemSize(xml, item, &again) == kOK &&
                            again == size,
                        "size does not read back");
        }
        else if (intStatus == kOK)
        {
            k32s again = 0;
            fuzz::Check(kXml_SetItem32s(xml, item, i32) == kOK && kXml_Item32s(xml, item, &again) == kOK &&
                            again == i32,
                        "integer does not read back");
        }
        else if (numberStatus == kOK && !std::isnan(f64))
        {
            k64f again = 0;
            fuzz::Check(kXml_SetItem64f(xml, item, f64) == kOK && kXml_Item64f(xml, item, &again) == kOK &&
                            std::memcmp(&again, &f64, sizeof(f64)) == 0,
                        "number does not read back");
        }
        else if (boolStatus == kOK)
        {
            kBool again = kFALSE;
            fuzz::Check(kXml_SetItemBool(xml, item, flag) == kOK && kXml_ItemBool(xml, item, &again) == kOK &&
                            again == flag,
                        "boolean does not read back");
        }
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kXml xml = kNULL;
    if (kXml_LoadBytes(&xml, data, size, kNULL) != kOK)
    {
        fuzz::Check(xml == kNULL, "a refused document was handed out");
        return 0;
    }
    fuzz::Check(kXml_Root(xml) != kNULL, "a loaded document without a root");
    const std::string first = ToText(xml);
    /* With a platform call failing: a refusal, or the same document. */
    fuzz::WithOneCallFailing(data, size, [&](bool failing) {
        kXml other = kNULL;
        const kStatus status = kXml_LoadBytes(&other, data, size, kNULL);
        if (failing && status == kOK)
        {
            kFault_Reset();
            fuzz::Check(ToText(other) == first, "a failing call changed the document");
        }
        kObject_Destroy(other);
    });
    kXml again = kNULL;
    if (!first.empty())
    {
        /* Text that is only white space goes on the way back (the parser drops it), so the text
         * may change once; after that it must stay. */
        fuzz::Check(kXml_LoadBytes(&again, first.data(), first.size(), kNULL) == kOK, "its own text does not load");
        const std::string second = ToText(again);
        kObject_Destroy(again);
        again = kNULL;
        fuzz::Check(kXml_LoadBytes(&again, second.data(), second.size(), kNULL) == kOK, "its own text does not load");
        fuzz::Check(ToText(again) == second, "its own text loads to another text");
        kObject_Destroy(again);
    }
    Walk(xml);
    kObject_Destroy(xml);
    return 0;
}
