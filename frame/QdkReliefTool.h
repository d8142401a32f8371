/* What the tools that adapt the surface-geometry library's element share: the class static holds
 * one element with the tool's description, each tool object holds a copy of it made at VInit,
 * and the element's configuration calls stand in for the tool's own. A module instantiates
 * ReliefTool with its tool class (the framework's base first, then `element`) and its class type
 * variable, and forwards its exported methods to it, keeping their names. Nothing throws. */
#ifndef QDK_RELIEF_TOOL_H
#define QDK_RELIEF_TOOL_H

#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkUtils.h>
#include <Relief/QdkReliefIO.h>

namespace QdkFrame
{
template <typename ToolClass, kType* ClassType>
struct ReliefTool
{
    /* The class static's slot, or null while the class is not registered. */
    static QdkReliefIO* ClassSlot() { return static_cast<QdkReliefIO*>(kType_Static(*ClassType)); }

    static QdkReliefIO ClassElement()
    {
        QdkReliefIO* slot = ClassSlot();
        return slot ? *slot : kNULL;
    }

    static QdkReliefIO ElementOf(QdkTool tool) { return tool ? reinterpret_cast<ToolClass*>(tool)->element : kNULL; }

    /* A failed description leaves no class element behind, so the next one starts afresh. */
    static kStatus DropClassElement(kStatus status)
    {
        QdkReliefIO* slot = ClassSlot();
        if (slot && *slot)
        {
            const kStatus destroyed = kObject_Destroy(*slot);
            *slot = kNULL;
            if (destroyed != kOK) return destroyed;
        }
        return status;
    }

    /* The library's message goes to the log as text, never as a format. */
    static kStatus LogMessage(QdkReliefIO element) { return QdkLogf("%s", QdkReliefIO_ErrorMessage(element)); }

    static kStatus InitStatic()
    {
        QdkReliefIO* slot = ClassSlot();
        if (slot) *slot = kNULL;
        return kOK;
    }

    static kStatus ReleaseStatic()
    {
        QdkReliefIO* slot = ClassSlot();
        if (!slot || !*slot) return kOK;
        const kStatus status = kObject_Destroy(*slot);
        *slot = kNULL;
        return status;
    }

    static kStatus Init(QdkTool tool, kType type, kAlloc alloc)
    {
        kStatus status = QdkTool_VInit(tool, type, alloc);
        if (status != kOK) return status;
        ToolClass* self = reinterpret_cast<ToolClass*>(tool);
        self->element = kNULL;

        status = QdkReliefIO_Construct(&self->element, kNULL);
        if (status == kOK && (!self->element || !ClassElement())) status = kERROR;
        if (status == kOK) status = QdkReliefIO_Assign(self->element, ClassElement());
        if (status != kOK) Release(tool);
        return status;
    }

    static kStatus Release(QdkTool tool)
    {
        kStatus status = kOK;
        ToolClass* self = reinterpret_cast<ToolClass*>(tool);
        if (self && self->element)
        {
            status = kObject_Destroy(self->element);
            self->element = kNULL;
        }
        // The base goes in every case, so that a failing element release leaks nothing more.
        const kStatus base = QdkTool_VRelease(tool);
        return status != kOK ? status : base;
    }

    static kStatus SortDefineOrder(QdkReliefIO element, const k16s* order, kSize count)
    {
        if (!element) return kOK;
        return QdkReliefIO_ReplaceDefineTableOrder(element, order, count);
    }

    /* The description's common tail, after the class element wrote the tool information. */
    static kStatus Describe(QdkToolInfo info, kStatus (*createElementIo)(QdkToolInfo))
    {
        if (!info) return kERROR_PARAMETER;
        kStatus status = createElementIo(info);
        if (status != kOK) return status;
        status = QdkToolInfo_EnableAutoVersion(info, kTRUE);
        if (status != kOK) return status;
        return QdkToolInfo_SetInternal(info);
    }

    static kStatus NewToolConfig(QdkTool tool, QdkToolCfg config)
    {
        QdkReliefIO element = ElementOf(tool);
        if (!tool || !config || !element) return kERROR_PARAMETER;
        return QdkReliefIO_UpdateConfig(element, config, kFALSE);
    }

    static kStatus UpdateConfig(QdkTool tool, QdkToolCfg config)
    {
        QdkReliefIO element = ElementOf(tool);
        if (!tool || !config || !element) return kERROR_PARAMETER;
        const kStatus status = QdkReliefIO_UpdateConfig(element, config, kTRUE);
        if (status != kOK) return status;
        if (QdkReliefIO_HasErrorMessage(element)) return LogMessage(element);
        return kOK;
    }

    static kStatus IsVisible(kPointer first, kPointer third)
    {
        QdkReliefIO element = ClassElement();
        if (element && first) return QdkReliefIO_SetSensorFov(element, first, third);
        return kOK;
    }
};
}

#endif
