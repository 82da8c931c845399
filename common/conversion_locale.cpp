#include "common/conversion_locale.h"

#include <algorithm>

namespace text_conversion_detail {

namespace {

bool IsTagCharacter(wchar_t c) {
  return c >= 0xE0000 && c <= 0xE007F;
}

// Whether the facet converts a letter and a tag character to the letter
// alone. The letter comes first, so that the call has output and cannot
// meet the abort.
bool LeavesOutTagCharacters(const WideCodecvt& facet) {
  const wchar_t probe[] = {L'a', static_cast<wchar_t>(0xE0041)};
  char converted[16];
  std::mbstate_t state{};
  const wchar_t* probeNext = probe;
  char* convertedNext = converted;
  const std::codecvt_base::result result =
      facet.out(state, probe, probe + 2, probeNext, converted, converted + sizeof converted,
                convertedNext);
  return result == std::codecvt_base::ok && convertedNext == converted + 1;
}

}  // namespace

std::locale ChooseLocale(const char* localeName) {
  std::locale locale("");
  if (localeName != nullptr) {
    locale = std::locale(localeName);
  }
  return locale;
}

std::wstring FacetInput(std::wstring text, const WideCodecvt& facet) {
  if (std::any_of(text.begin(), text.end(), IsTagCharacter) && LeavesOutTagCharacters(facet)) {
    text.erase(std::remove_if(text.begin(), text.end(), IsTagCharacter), text.end());
  }
  return text;
}

std::string FacetInput(std::string text, const WideCodecvt& /*facet*/) {
  return text;
}

}  // namespace text_conversion_detail
