/* Every tool framework header at once. */
#ifndef QDK_API_H
#define QDK_API_H
#include <Qdk/QdkDef.h>
#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <Qdk/QdkFeature.h>
#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkUtils.h>
#include <Qv/QvApi.h>
#endif
