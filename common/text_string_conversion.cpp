// The string forms of common/text_conversion.h between wide and local text,
// through Boost.ProgramOptions' converters and the chosen locale's facet.
#include <boost/program_options/detail/convert.hpp>

#include <string>

#include "common/conversion_locale.h"
#include "common/text_conversion.h"

namespace {

using text_conversion_detail::WideCodecvt;

// Converts the whole of src into out with convert (boost::to_8_bit or
// boost::from_8_bit); results as WideToLocalString's contract says. Boost
// throws std::logic_error for a character it cannot convert; that, a locale
// that cannot be built and a failed allocation all end here as 0.
template <typename From, typename To, typename Convert>
int ConvertIntoString(const From* src, std::basic_string<To>& out, const char* localeName,
                      Convert convert) noexcept {
  if (src == nullptr) {
    return 0;
  }
  try {
    const std::locale locale = text_conversion_detail::ChooseLocale(localeName);
    const WideCodecvt& facet = std::use_facet<WideCodecvt>(locale);
    out = convert(text_conversion_detail::FacetInput(src, facet), facet);
    return static_cast<int>(std::char_traits<To>::length(out.c_str())) + 1;
  } catch (...) {
    out.clear();
    return 0;
  }
}

}  // namespace

int WideToLocalString(const wchar_t* src, std::string& out, const char* localeName) noexcept {
  return ConvertIntoString(src, out, localeName, &boost::to_8_bit);
}

std::string WideToLocalString(const wchar_t* src, const char* localeName) noexcept {
  std::string out;
  WideToLocalString(src, out, localeName);
  return out;
}

int LocalToWideString(const char* src, std::wstring& out, const char* localeName) noexcept {
  return ConvertIntoString(src, out, localeName, &boost::from_8_bit);
}

std::wstring LocalToWideString(const char* src, const char* localeName) noexcept {
  std::wstring out;
  LocalToWideString(src, out, localeName);
  return out;
}
