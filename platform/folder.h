// The program's current folder.
#pragma once

// Makes the named folder the current one, the name taken as the system
// takes it; 1 on success, 0 when it cannot be entered.
int platform_change_folder(const char* name);
