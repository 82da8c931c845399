#pragma once
#include "log/log_path_walk.h"
#include "log/settings_file.h"
inline bool HoldDirectoryOf(int, const char* path, const char* id, HeldName& held) {
  return HoldDirectoryOf(path, id, held) && PinCurrentDirectory(held);
}
inline void LoadSettingsFile(CSimpleIniA& ini, int) { LoadSettingsFile(ini); }
