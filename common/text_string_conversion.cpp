// The string forms of common/text_conversion.h between wide and local text:
// one call of the chosen locale's facet over the whole text, into a string
// sized for the worst case and cut to what was written.
#include <string>

#include "common/conversion_locale.h"
#include "common/text_conversion.h"

namespace {

using text_conversion_detail::ConversionLocale;

long ConvertInto(const ConversionLocale& locale, const wchar_t* src, size_t length,
                 std::string& out) {
  out.resize(text_conversion_detail::LocalBytesBound(locale, length));
  return text_conversion_detail::WideToLocalBytes(locale, src, length, out.data());
}

long ConvertInto(const ConversionLocale& locale, const char* src, size_t length,
                 std::wstring& out) {
  out.resize(length);
  return text_conversion_detail::LocalToWideChars(locale, src, length, out.data());
}

// Converts the whole of src into out; results as WideToLocalString's
// contract says. A locale that cannot be built (std::runtime_error) and a
// failed allocation end here as 0.
template <typename From, typename To>
int ConvertIntoString(const From* src, std::basic_string<To>& out,
                      const char* localeName) noexcept {
  if (src == nullptr) {
    return 0;
  }
  try {
    const auto locale = text_conversion_detail::ChooseConversionLocale(localeName);
    const long length = ConvertInto(*locale, src, std::char_traits<From>::length(src), out);
    if (length < 0) {
      out.clear();
      return 0;
    }
    out.resize(static_cast<size_t>(length));
    return static_cast<int>(out.size()) + 1;
  } catch (...) {
    out.clear();
    return 0;
  }
}

}  // namespace

int WideToLocalString(const wchar_t* src, std::string& out, const char* localeName) noexcept {
  return ConvertIntoString(src, out, localeName);
}

std::string WideToLocalString(const wchar_t* src, const char* localeName) noexcept {
  std::string out;
  WideToLocalString(src, out, localeName);
  return out;
}

int LocalToWideString(const char* src, std::wstring& out, const char* localeName) noexcept {
  return ConvertIntoString(src, out, localeName);
}

std::wstring LocalToWideString(const char* src, const char* localeName) noexcept {
  std::wstring out;
  LocalToWideString(src, out, localeName);
  return out;
}
