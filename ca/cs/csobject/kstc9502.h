// KSTC9502, the common services: everything a module of the printer driver or the halftoning
// library includes to use the library.
#pragma once

#include "cscollect.h"
#include "csexport.h"
#include "cslist.h"
#include "csmemblk.h"
#include "csmemfn.h"
#include "csmemobj.h"
#include "csobject.h"

#include "csstring.h"
#include "cssystem.h"
#include "cswatch.h"
