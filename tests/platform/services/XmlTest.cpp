/*
 * Exercises the XML document from parsing to saving: lookups by slash-separated path, typed reads
 * of elements and attributes, and the status of each kind of failure. Documents come from a string
 * through Parse, from a file in the sandbox, or from items added one at a time. Items are handles
 * used together with their document, so every test destroys the document only after its last use
 * of them. Values are compared exactly, which makes the number formatting and parsing part of what
 * is tested.
 */
#include "ServicesFixture.h"
#include <cstring>

namespace
{
class XmlTest : public SandboxTest
{
protected:
    // The caller owns the returned document and destroys it. A failed parse is recorded with the
    // text, but does not stop the test.
    kXml Parse(const std::string& text)
    {
        kXml xml = nullptr;
        EXPECT_EQ(kXml_LoadBytes(&xml, text.data(), text.size(), nullptr), kOK) << text;
        return xml;
    }
};

// Z has blanks around an exponent form, so the lookup tests also show that the number parser
// accepts both.
const char* kAlignment =
    "<?xml version=\"1.0\"?>\n"
    "<Transform><Devices><Device>"
    "<X>1.5</X><Y>-2</Y><Z> 3e-1 </Z><XAngle>0</XAngle><YAngle>0.25</YAngle><ZAngle>90</ZAngle>"
    "</Device></Devices></Transform>";

// The same paths must work whether Transform is the root itself or a child of the root.
TEST_F(XmlTest, ChildPathFromTheDocument)
{
    struct Doc { const char* name; std::string text; };
    // The second text starts at the Transform tag, because an XML declaration may stand only at
    // the very start of a document and not inside Root.
    const Doc docs[] = {
        {"Transform is the root", kAlignment},
        {"Transform inside another root", std::string("<Root>") + (std::strstr(kAlignment, "<Transform>")) + "</Root>"},
    };
    for (const auto& d : docs)
    {
        SCOPED_TRACE(d.name);
        kXml xml = Parse(d.text);
        struct Case { const char* path; double value; };
        const Case cases[] = {{"Transform/Devices/Device/X", 1.5}, {"Transform/Devices/Device/Y", -2},
                              {"Transform/Devices/Device/Z", 0.3}, {"Transform/Devices/Device/ZAngle", 90}};
        for (const auto& c : cases)
        {
            double v = 0;
            EXPECT_EQ(kXml_Child64f(xml, nullptr, c.path, &v), kOK) << c.path;
            EXPECT_EQ(v, c.value) << c.path;
        }
        double v = 0;
        EXPECT_EQ(kXml_Child64f(xml, nullptr, "Transform/Devices/Device/W", &v), kERROR_NOT_FOUND);
        // Devices is left out of the path, so nothing is found: a step matches direct children and
        // does not search deeper.
        EXPECT_EQ(kXml_Child64f(xml, nullptr, "Transform/Device/X", &v), kERROR_NOT_FOUND);
        kXmlItem device = kXml_FindChild(xml, nullptr, "Transform/Devices/Device");
        ASSERT_NE(device, nullptr);
        // With an item given, the path is relative to it and leaves the item's own name out.
        EXPECT_EQ(kXml_Child64f(xml, device, "YAngle", &v), kOK);
        EXPECT_EQ(v, 0.25);
        EXPECT_EQ(kXml_ChildCount(xml, device), 6u);
        kObject_Destroy(xml);
    }
}

TEST_F(XmlTest, AttrSizeOfMaxRegionCount)
{
    struct Case { const char* value; kStatus status; kSize expected; };
    // Surrounding blanks and a plus sign are accepted. A minus sign, a fraction, trailing letters,
    // an empty text and a number too large for 64 bits are refused, not cut or wrapped.
    const Case cases[] = {
        {"7", kOK, 7}, {" 16 ", kOK, 16}, {"+3", kOK, 3}, {"0", kOK, 0},
        {"abc", kERROR_PARAMETER, 0}, {"-3", kERROR_PARAMETER, 0}, {"12x", kERROR_PARAMETER, 0},
        {"", kERROR_PARAMETER, 0}, {"1.5", kERROR_PARAMETER, 0}, {"99999999999999999999999", kERROR_PARAMETER, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        std::string text = std::string("<Tools><SurfacePlaneAdvanced><MaxRegionCount value=\"") + c.value +
                           "\"/></SurfacePlaneAdvanced></Tools>";
        kXml xml = Parse(text);
        kXmlItem tool = kXml_FindChild(xml, kXml_Root(xml), "SurfacePlaneAdvanced");
        ASSERT_NE(tool, nullptr);
        kXmlItem count = kXml_FindChild(xml, tool, "MaxRegionCount");
        ASSERT_NE(count, nullptr);
        // A start value other than any expected one, so the "0" case proves that the zero was
        // really stored.
        kSize v = 12345;
        EXPECT_EQ(kXml_AttrSize(xml, count, "value", &v), c.status);
        if (c.status == kOK) { EXPECT_EQ(v, c.expected); }
        // A missing attribute has its own status, distinct from one that is present but not a
        // number.
        EXPECT_EQ(kXml_AttrSize(xml, count, "other", &v), kERROR_NOT_FOUND);
        EXPECT_EQ(kXml_FindChild(xml, kXml_Root(xml), "Missing"), nullptr);
        kObject_Destroy(xml);
    }
}

TEST_F(XmlTest, BuildSaveLoad)
{
    kXml xml = nullptr;
    ASSERT_EQ(kXml_Construct(&xml, nullptr), kOK);
    kXmlItem root = nullptr;
    ASSERT_EQ(kXml_AddItem(xml, nullptr, "Config", &root), kOK);
    // A null parent means the document level, which can hold a single root element.
    EXPECT_EQ(kXml_AddItem(xml, nullptr, "Second", nullptr), kERROR_ALREADY_EXISTS);
    // Region does not exist yet, so setting the value creates it on the way. The next call reaches
    // the same Region from the root, which is why the walk below meets it once.
    ASSERT_EQ(kXml_SetChild64f(xml, nullptr, "Config/Region/X", 0.1), kOK);
    ASSERT_EQ(kXml_SetChild32s(xml, root, "Region/Count", -4), kOK);
    ASSERT_EQ(kXml_SetChildSize(xml, root, "Size", 42), kOK);
    ASSERT_EQ(kXml_SetChildBool(xml, root, "Flag", kTRUE), kOK);
    // The ampersand has to be escaped in the file and restored on loading.
    ASSERT_EQ(kXml_SetChildText(xml, root, "Name", "a & b"), kOK);
    kXmlItem region = kXml_FindChild(xml, root, "Region");
    // A third has no finite decimal form, so only enough written digits bring the same double
    // back.
    ASSERT_EQ(kXml_SetAttr64f(xml, region, "angle", -1.0 / 3.0), kOK);
    ASSERT_EQ(kXml_SetAttrBool(xml, region, "on", kFALSE), kOK);
    ASSERT_EQ(kXml_SetAttrText(xml, region, "label", "r1"), kOK);
    ASSERT_EQ(kXml_Save(xml, "/user/config.xml"), kOK);
    kObject_Destroy(xml);

    ASSERT_EQ(kXml_Load(&xml, "/user/config.xml", nullptr), kOK);
    double x = 0, angle = 0;
    k32s count = 0;
    kSize size = 0;
    kBool flag = kFALSE, on = kTRUE;
    char name[16], label[16];
    EXPECT_EQ(kXml_Child64f(xml, nullptr, "Config/Region/X", &x), kOK);
    EXPECT_EQ(x, 0.1);   /* 17 digits give the value back exactly */
    // From the document, a path may also start below the root: Region is found without naming
    // Config.
    EXPECT_EQ(kXml_Child32s(xml, nullptr, "Region/Count", &count), kOK);
    EXPECT_EQ(count, -4);
    EXPECT_EQ(kXml_ChildSize(xml, nullptr, "Size", &size), kOK);
    EXPECT_EQ(size, 42u);
    EXPECT_EQ(kXml_ChildBool(xml, nullptr, "Flag", &flag), kOK);
    EXPECT_EQ(flag, kTRUE);
    EXPECT_EQ(kXml_ChildText(xml, nullptr, "Name", name, sizeof(name)), kOK);
    EXPECT_STREQ(name, "a & b");
    kXmlItem r = kXml_FindChild(xml, nullptr, "Region");
    EXPECT_EQ(kXml_Attr64f(xml, r, "angle", &angle), kOK);
    EXPECT_EQ(angle, -1.0 / 3.0);
    EXPECT_EQ(kXml_AttrBool(xml, r, "on", &on), kOK);
    EXPECT_EQ(on, kFALSE);
    EXPECT_EQ(kXml_AttrText(xml, r, "label", label, sizeof(label)), kOK);
    EXPECT_STREQ(label, "r1");
    EXPECT_EQ(kXml_Child32s(xml, nullptr, "Name", &count), kERROR_PARAMETER);   /* not a number */

    /* Walking the children in order. */
    const char* names[] = {"Region", "Size", "Flag", "Name"};
    kSize i = 0;
    for (kXmlItem c = kXml_FirstChild(xml, kXml_Root(xml)); c; c = kXml_NextSibling(xml, c), ++i)
    {
        // Stops the walk before names is read past its four entries if there are more children
        // than expected.
        ASSERT_LT(i, 4u);
        EXPECT_STREQ(kXml_ItemName(xml, c), names[i]);
    }
    EXPECT_EQ(i, 4u);
    char text[16];
    // The text is cut to 15 characters plus the terminator, and the overflow is still reported.
    EXPECT_EQ(kXml_ToText(xml, text, sizeof(text)), kERROR_OVERFLOW);
    EXPECT_EQ(std::strlen(text), 15u);
    kObject_Destroy(xml);
}

TEST_F(XmlTest, LoadFailures)
{
    kXml xml = nullptr;
    EXPECT_EQ(kXml_Load(&xml, "/user/none.xml", nullptr), kERROR_NOT_FOUND);
    EXPECT_EQ(kXml_Load(&xml, "", nullptr), kERROR_PARAMETER);
    // The step up with ".." is refused as a permission error, before the question of whether the
    // file exists decides the status.
    EXPECT_EQ(kXml_Load(&xml, "/user/../none.xml", nullptr), kERROR_PERMISSION);
    EXPECT_EQ(kXml_LoadBytes(&xml, "<a><b></a>", 10, nullptr), kERROR_FORMAT);
    EXPECT_EQ(kXml_LoadBytes(&xml, "", 0, nullptr), kERROR_FORMAT);
    EXPECT_EQ(kXml_LoadBytes(&xml, "just text", 9, nullptr), kERROR_FORMAT);
    // None of the six failed loads stored anything in xml, so there is no document to destroy.
    EXPECT_EQ(xml, nullptr);

    /* Platform files come from the platform directory. */
    Spill(platformDir + "/_live.tfm", kAlignment);
    // A name without the /user prefix is looked up below the platform root, where Spill has just
    // put it.
    ASSERT_EQ(kXml_Load(&xml, "_live.tfm", nullptr), kOK);
    double z = 0;
    EXPECT_EQ(kXml_Child64f(xml, nullptr, "Transform/Devices/Device/Z", &z), kOK);
    EXPECT_EQ(z, 0.3);
    kObject_Destroy(xml);

    double v;
    kSize s;
    EXPECT_EQ(kXml_Child64f(nullptr, nullptr, "a", &v), kERROR_PARAMETER);
    EXPECT_EQ(kXml_AttrSize(nullptr, nullptr, "value", &s), kERROR_PARAMETER);
    EXPECT_EQ(kXml_Root(nullptr), nullptr);
    EXPECT_EQ(kXml_ChildCount(nullptr, nullptr), 0u);
    // The name of a missing item is an empty string and not a null pointer, so callers can compare
    // it directly.
    EXPECT_STREQ(kXml_ItemName(nullptr, nullptr), "");
}
}
