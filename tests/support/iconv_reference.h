// glibc's iconv as the reference for text conversions: one whole text from
// one charset to another, with how the conversion ended.
#pragma once

#include <string>

namespace test_support {

struct IconvResult {
  enum Ending { kWhole, kInvalid, kIncomplete };
  Ending ending;
  // What was converted before the conversion ended: all of it, or the text
  // before the invalid or the incomplete sequence.
  std::string output;
};

// Converts bytes from charset from to charset to ("UTF-8", "WCHAR_T",
// "ANSI_X3.4-1968"...). Throws std::runtime_error when iconv cannot open the
// pair or fails for another reason than the input.
IconvResult Iconv(const char* to, const char* from, const std::string& bytes);

// Wide text as the bytes of its wchar_t elements, and back.
std::string WideBytes(const std::wstring& text);
std::wstring FromWideBytes(const std::string& bytes);

}  // namespace test_support
