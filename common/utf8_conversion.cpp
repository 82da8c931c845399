// The UTF-8 functions of common/text_conversion.h. UTF-8 is always read and
// written by Boost.ProgramOptions' from_utf8 and to_utf8, which throw
// std::logic_error for invalid input; local text goes through the string
// forms under the environment's locale.
#include <boost/program_options/detail/convert.hpp>

#include <algorithm>
#include <string>

#include "common/conversion_locale.h"
#include "common/text_conversion.h"

namespace {

// What UTF-8 can encode. Boost's converters go further: they encode
// surrogates and values up to 31 bits (in the old five- and six-byte forms),
// and decode non-shortest forms, so that C0 AF reads as '/' and C0 80 as a
// NUL that the bytes do not show. Both directions are held to scalar values.
bool AllScalarValues(const std::wstring& text) {
  return std::all_of(text.begin(), text.end(), text_conversion_detail::IsScalarValue);
}

}  // namespace

std::wstring Utf8ToWideString(const char* src) noexcept {
  if (src == nullptr) {
    return std::wstring();
  }
  try {
    std::wstring wide = boost::from_utf8(src);
    // Scalar values only, and written back they must give the very bytes
    // read, which a non-shortest form does not.
    if (!AllScalarValues(wide) || boost::to_utf8(wide) != src) {
      return std::wstring();
    }
    return wide;
  } catch (...) {
    return std::wstring();
  }
}

std::string WideToUtf8String(const wchar_t* src) noexcept {
  if (src == nullptr) {
    return std::string();
  }
  try {
    const std::wstring wide(src);
    if (!AllScalarValues(wide)) {
      return std::string();
    }
    return boost::to_utf8(wide);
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
