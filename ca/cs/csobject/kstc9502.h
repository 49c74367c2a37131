// KSTC9502, the common services: everything a module of the printer driver or the halftoning
// library includes to use the library.
#pragma once

#include "csexport.h"
#include "csmemobj.h"
#include "csmemfn.h"
#include "csmemblk.h"
#include "cscollect.h"
#include "csobject.h"
#include "cslist.h"

#include "csstring.h"
#include "cssystem.h"
#include "cswatch.h"
