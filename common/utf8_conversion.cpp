// The UTF-8 functions of common/text_conversion.h. UTF-8 is always read and
// written by Boost.ProgramOptions' from_utf8 and to_utf8, which throw
// std::logic_error for invalid input; local text goes through the string
// forms under the environment's locale.
#include <boost/program_options/detail/convert.hpp>

#include <string>

#include "common/text_conversion.h"

std::wstring Utf8ToWideString(const char* src) noexcept {
  if (src == nullptr) {
    return std::wstring();
  }
  try {
    return boost::from_utf8(src);
  } catch (...) {
    return std::wstring();
  }
}

std::string WideToUtf8String(const wchar_t* src) noexcept {
  if (src == nullptr) {
    return std::string();
  }
  try {
    return boost::to_utf8(src);
  } catch (...) {
    return std::string();
  }
}

std::string Utf8ToLocalString(const char* src) noexcept {
  const std::wstring wide = Utf8ToWideString(src);
  return WideToLocalString(wide.c_str(), nullptr);
}

std::string LocalToUtf8String(const char* src) noexcept {
  const std::wstring wide = LocalToWideString(src, nullptr);
  return WideToUtf8String(wide.c_str());
}
