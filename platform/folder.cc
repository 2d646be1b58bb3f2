/*
 * Changes the whole process's current folder, by the call of whichever system it is built for.
 */
#include "platform/folder.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int platform_change_folder(const char* name) { return name[0] && SetCurrentDirectoryA(name) ? 1 : 0; }
#else
#include <unistd.h>

// An empty name gives 0 without reaching chdir, whose own 0 means success.
int platform_change_folder(const char* name) { return name[0] && chdir(name) == 0 ? 1 : 0; }
#endif
