// The program's current folder.
#pragma once

#include <string>

// Makes the named folder the current one, the name taken as the system
// takes it; 1 on success, 0 when it cannot be entered. Where the system has
// symbolic links, a link on the way is followed only as the file layer
// follows links (platform/files.h): in a sticky folder that others may
// write, only a link of the running user or of the folder's owner.
int platform_change_folder(const char* name);

// The current folder's full name, as the system gives it; false when it
// cannot be had (it was removed, or its name is beyond the system's limit).
bool platform_current_folder(std::string* name);
