// Resource ids of the test module TESTMOD1, shared by its resource script and the tests.
#pragma once

#define IDS_MODULE_ONE 1
#define IDR_MODULE_TABLE 451
#define RT_TESTTABLE 300
