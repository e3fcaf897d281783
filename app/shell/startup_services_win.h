// Start-up's calls into the data folders and the recent-files list.
// GUI thread only.
#pragma once

// The data files' folder is the working directory at start-up, the
// program's own files beside the executable.
void FixDataPathsAtStartUp();
void LoadRecentFilesAtStartUp();
