/* Every foundation header at once. */
#ifndef K_API_H
#define K_API_H
#include <kApi/kApiDef.h>
#include <kApi/kObject.h>
#include <kApi/kAssembly.h>
#include <kApi/kString.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>
#include <kApi/kMap.h>
#include <kApi/kList.h>
#include <kApi/kImage.h>
#include <kApi/kStream.h>
#include <kApi/kMemory.h>
#include <kApi/kSerializer.h>
#include <kApi/kFile.h>
#include <kApi/kDirectory.h>
#include <kApi/kPath.h>
#include <kApi/kXml.h>
#include <kApi/kCoreLib.h>
#include <kApi/kTimer.h>
#include <kApi/kRandom.h>
#include <kApi/kThreadPool.h>
#include <kApi/kParallel.h>
#include <kApi/kMath.h>
#endif
