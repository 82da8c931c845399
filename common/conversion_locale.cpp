#include "common/conversion_locale.h"

namespace text_conversion_detail {

std::locale ChooseLocale(const char* localeName) {
  std::locale locale("");
  if (localeName != nullptr) {
    locale = std::locale(localeName);
  }
  return locale;
}

}  // namespace text_conversion_detail
