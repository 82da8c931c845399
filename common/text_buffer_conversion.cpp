// The buffer forms of common/text_conversion.h: one call of the locale's
// codecvt facet, in either direction, into a caller buffer.
#include <cstddef>
#include <string>

#include "common/conversion_locale.h"
#include "common/text_conversion.h"

namespace {

using text_conversion_detail::WideCodecvt;

// Converts src up to its terminator into dest[0] .. dest[size - 2] with one
// call of the facet member convert (out or in). The results are those of
// WideToLocalBuffer, counted in elements of To.
template <typename From, typename To, typename Convert>
int ConvertIntoBuffer(const From* src, To* dest, int size, const char* localeName,
                      Convert convert) noexcept {
  // A size below 1 leaves no room for the terminator; dest is not touched.
  if (src == nullptr || dest == nullptr || size <= 0) {
    return 0;
  }
  try {
    const std::locale locale = text_conversion_detail::ChooseLocale(localeName);
    std::char_traits<To>::assign(dest, static_cast<size_t>(size), To());
    const WideCodecvt& facet = std::use_facet<WideCodecvt>(locale);
    const std::basic_string<From> text = text_conversion_detail::FacetInput(src, facet);
    std::mbstate_t state{};
    const From* fromNext = text.data();
    To* toNext = dest;
    const std::codecvt_base::result result =
        (facet.*convert)(state, text.data(), text.data() + text.size(), fromNext, dest,
                         dest + size - 1, toNext);
    if (result == std::codecvt_base::error) {
      return 2;
    }
    if (toNext == dest) {
      return static_cast<int>(result);
    }
    return static_cast<int>(std::char_traits<To>::length(dest)) + 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace

int WideToLocalBuffer(const wchar_t* src, char* dest, int size, const char* localeName) noexcept {
  return ConvertIntoBuffer(src, dest, size, localeName, &WideCodecvt::out);
}

int LocalToWideBuffer(const char* src, wchar_t* dest, int size, const char* localeName) noexcept {
  return ConvertIntoBuffer(src, dest, size, localeName, &WideCodecvt::in);
}
