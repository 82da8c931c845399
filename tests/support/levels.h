// Level codes by name, for tests, fuzz targets and benchmarks that submit
// records: the rows of the logger's level table (log/CCLog.h). Kept apart
// from tests/support/test_support.h, whose other parts need no logger.
#pragma once

#include <string_view>

#include "log/CCLog.h"

namespace test_support {

// The code of the level-table row called name. A name the table lacks stops
// the compilation where a constant is asked for.
//   LevelCode("INFO") => 3
constexpr int LevelCode(std::string_view name) {
  int row = 0;
  while (name != LOG_LEVEL_TABLE[row].name) {
    ++row;
  }
  return row;
}

inline constexpr int kFatal = LevelCode("FATAL");
inline constexpr int kError = LevelCode("ERROR");
inline constexpr int kWarn = LevelCode("WARN");
inline constexpr int kInfo = LevelCode("INFO");
inline constexpr int kDebug = LevelCode("DEBUG");

}  // namespace test_support
