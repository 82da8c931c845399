// The buffer forms of common/text_conversion.h: one call of the locale's
// codecvt facet, in either direction, into a caller buffer; and the
// conversion into storage the caller sized (LocalTextEncoder).
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "common/conversion_locale.h"
#include "common/text_conversion.h"

namespace {

using text_conversion_detail::WideCodecvt;

// The part of wide text the facet is given: the characters before the
// first value that is no scalar value, which the facet would write as the
// C library's UTF-8 does for 31 bits. Local text is given whole.
const wchar_t* FacetEnd(const std::wstring& text) {
  return std::find_if_not(text.data(), text.data() + text.size(),
                          text_conversion_detail::IsScalarValue);
}
const char* FacetEnd(const std::string& text) {
  return text.data() + text.size();
}

// Where the facet's output stops being scalar values: a value decoded from
// one of the C library's old five- and six-byte forms or above 0x10FFFF.
// Narrow output is never checked.
char* ScalarEnd(char* /*begin*/, char* end) {
  return end;
}
wchar_t* ScalarEnd(wchar_t* begin, wchar_t* end) {
  return std::find_if_not(begin, end, text_conversion_detail::IsScalarValue);
}

// Converts src up to its terminator into dest[0] .. dest[size - 2] with one
// call of the facet member convert (out or in). The results are those of
// WideToLocalBuffer, counted in elements of To. A character that is no
// scalar value counts as one the facet cannot convert.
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
    const From* const end = FacetEnd(text);
    std::mbstate_t state{};
    const From* fromNext = text.data();
    To* toNext = dest;
    const std::codecvt_base::result result =
        (facet.*convert)(state, text.data(), end, fromNext, dest, dest + size - 1, toNext);
    To* const scalarEnd = ScalarEnd(dest, toNext);
    if (scalarEnd != toNext) {
      std::char_traits<To>::assign(scalarEnd, static_cast<size_t>(toNext - scalarEnd), To());
      return 2;
    }
    const bool reachedNoScalar = fromNext == end && end != text.data() + text.size();
    if (result == std::codecvt_base::error || reachedNoScalar) {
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

namespace {

const text_conversion_detail::ConversionLocale& Chosen(const std::shared_ptr<const void>& locale) {
  return *static_cast<const text_conversion_detail::ConversionLocale*>(locale.get());
}

std::shared_ptr<const void> ChooseOrNull(const char* localeName) noexcept {
  try {
    return text_conversion_detail::ChooseConversionLocale(localeName);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

LocalTextEncoder::LocalTextEncoder(const char* localeName) noexcept
    : m_locale(ChooseOrNull(localeName)) {}

size_t LocalTextEncoder::Bound(size_t length) const noexcept {
  return Ok() ? text_conversion_detail::LocalBytesBound(Chosen(m_locale), length) : 0;
}

long LocalTextEncoder::Convert(const wchar_t* src, size_t length, char* dest) const noexcept {
  if (!Ok()) {
    return -1;
  }
  try {
    return text_conversion_detail::WideToLocalBytes(Chosen(m_locale), src, length, dest);
  } catch (...) {
    return -1;
  }
}
