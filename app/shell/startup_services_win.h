// What start-up calls of modules that are not in the program yet (the
// recent-files list) and the fixing of the data folders. GUI thread only.
#pragma once

// The data files' folder is the working directory at start-up, the
// program's own files beside the executable.
void FixDataPathsAtStartUp();
void LoadRecentFilesAtStartUp();
