// How the text conversion functions (common/text_conversion.h) choose the
// locale and facet they convert with, and the whole-text conversions they
// share. Internal to the library.
#pragma once

#include <cstddef>
#include <cwchar>
#include <locale>
#include <memory>
#include <string>

namespace text_conversion_detail {

using WideCodecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

// A locale to convert with, and what the conversions need to know of it.
struct ConversionLocale {
  std::locale locale;
  const WideCodecvt* facet;  // locale's facet; lives as long as locale
  // The facet turns every character below 0x80 into that same byte, so
  // ASCII text converts by narrowing each character. True for every
  // charset of the C library but the few that redefine ASCII positions.
  bool keepsAscii;
};

// Builds the environment's locale (name ""), then, when localeName is
// neither null nor "", the locale of that name in its place. Building the
// environment's locale first is deliberate: a broken environment fails
// every conversion alike instead of only those that rely on it. Throws
// std::runtime_error when either locale cannot be built. Each thread keeps
// the locales it built last and builds them again only when the
// environment's locale variables or the name change; a rebuild makes a new
// object, so what a caller holds stays as it was chosen.
std::shared_ptr<const ConversionLocale> ChooseConversionLocale(const char* localeName);
// ChooseConversionLocale's locale.
std::locale ChooseLocale(const char* localeName);

// Whether c is a Unicode scalar value: 0 to 0x10FFFF without the
// surrogates 0xD800 to 0xDFFF. Wide text holds nothing else. The C library
// goes further in both directions (its UTF-8 reads and writes values up to
// 31 bits in the old five- and six-byte forms); every conversion here
// refuses those values as the UTF-8 functions do.
bool IsScalarValue(wchar_t c);

// The wide text a facet of the GNU C library may safely be given. glibc
// leaves out the Unicode tag characters U+E0000 to U+E007F when the
// locale's charset has none (any charset but UTF-8), and aborts the process
// on an assertion in wcsnrtombs when one call of the facet is left with
// nothing but such characters: L"\U000E0041" alone, or after text that
// filled the output of an earlier call. Returns text without those
// characters when the facet would leave them out, else text unchanged. The
// narrow overload, for conversions that read local text, changes nothing.
std::wstring FacetInput(std::wstring text, const WideCodecvt& facet);
std::string FacetInput(std::string text, const WideCodecvt& facet);

// Bytes that WideToLocalBytes may need for length wide characters.
size_t LocalBytesBound(const ConversionLocale& locale, size_t length);

// Converts the length wide characters at src into dest, in one call of the
// facet: the whole text or nothing, tag characters left out where the
// charset lacks them. WideToLocalString is this into a string. dest must
// hold LocalBytesBound(locale, length) bytes; nothing is terminated.
// Returns the number of bytes written, or -1 when a character cannot be
// represented or is no scalar value (dest then holds an unspecified part).
// Throws std::bad_alloc.
//   UTF-8: (L"ab\u00e9", 3) => 4, "ab\xC3\xA9";   "C": (L"ab\u00e9", 3) => -1
long WideToLocalBytes(const ConversionLocale& locale, const wchar_t* src, size_t length,
                      char* dest);

// Converts the length bytes of local text at src into dest, which must hold
// length wide characters (no character takes less than a byte), in one call
// of the facet; LocalToWideString is this into a string. An incomplete
// sequence at the end is dropped. Returns the number of characters written,
// or -1 when a sequence is not valid in the locale's encoding, decodes to no
// scalar value, or when the text is nothing but an incomplete sequence
// (dest then holds an unspecified part). Nothing is terminated.
//   UTF-8: ("ab\xC3", 3) => 2, L"ab";   ("\xC3", 1) => -1;   ("a\xFF", 2) => -1
long LocalToWideChars(const ConversionLocale& locale, const char* src, size_t length,
                      wchar_t* dest);

}  // namespace text_conversion_detail
