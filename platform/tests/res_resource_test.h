// Resource ids of the resource test program, shared by its resource script and the tests.
#pragma once

#define RT_TESTTABLE 300
#define IDR_BYTES 451
#define IDR_INLINE 452
#define IDR_EMPTY 453
#define IDS_TRUNCATE 110
