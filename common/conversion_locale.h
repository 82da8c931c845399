// How the text conversion functions (common/text_conversion.h) choose the
// locale and facet they convert with. Internal to those functions.
#pragma once

#include <cwchar>
#include <locale>

namespace text_conversion_detail {

using WideCodecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

// Builds the environment's locale (name ""), then, when localeName is not
// null, the locale of that name in its place. Building the environment's
// locale first is deliberate: a broken environment fails every conversion
// alike instead of only those that rely on it. Throws std::runtime_error
// when either locale cannot be built. Each thread keeps the locales it
// built last and builds them again only when the environment's locale
// variables or the name change.
std::locale ChooseLocale(const char* localeName);

}  // namespace text_conversion_detail
