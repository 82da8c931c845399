// How the text conversion functions (common/text_conversion.h) choose the
// locale and facet they convert with. Internal to those functions.
#pragma once

#include <cwchar>
#include <locale>
#include <string>

namespace text_conversion_detail {

using WideCodecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

// Builds the environment's locale (name ""), then, when localeName is
// neither null nor "", the locale of that name in its place. Building the environment's
// locale first is deliberate: a broken environment fails every conversion
// alike instead of only those that rely on it. Throws std::runtime_error
// when either locale cannot be built. Each thread keeps the locales it
// built last and builds them again only when the environment's locale
// variables or the name change.
std::locale ChooseLocale(const char* localeName);

// The wide text a facet of the GNU C library may safely be given. glibc
// leaves out the Unicode tag characters U+E0000 to U+E007F when the
// locale's charset has none (any charset but UTF-8), and aborts the process
// on an assertion in wcsnrtombs when one call of the facet is left with
// nothing but such characters: L"\U000E0041" alone, or after the 32
// characters that fill one of Boost's chunks. Returns text without those
// characters when the facet would leave them out, else text unchanged. The
// narrow overload, for conversions that read local text, changes nothing.
std::wstring FacetInput(std::wstring text, const WideCodecvt& facet);
std::string FacetInput(std::string text, const WideCodecvt& facet);

}  // namespace text_conversion_detail
