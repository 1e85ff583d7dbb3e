#pragma once
// Resource ids of orven-m42.exe, shared by its .rc script and the code.

#define ORVEN_ICON 101
