// The logger's whole-text conversion into a caller's buffer must give what
// WideToLocalString gives with the same locale, failures included, on its
// ASCII shortcut and on the facet's way alike.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/conversion_locale.h"
#include "common/text_conversion.h"
#include "tests/support/scoped_environment.h"

namespace {

using text_conversion_detail::ChooseConversionLocale;
using text_conversion_detail::ConversionLocale;

std::wstring AllAscii() {
  std::wstring text;
  for (wchar_t c = 1; c < 0x80; ++c) {
    text.push_back(c);
  }
  return text;
}

TEST(WideToLocalBytes, SameAsWideToLocalString) {
  const test_support::ScopedLocaleEnvironment environment("C.UTF-8");
  const std::wstring tag(1, static_cast<wchar_t>(0xE0041));
  const std::wstring a32(32, L'a');
  const std::vector<std::wstring> texts = {
      L"",
      L"disk low",
      AllAscii(),
      L"ab\u00e9c",
      L"Gr\u00f6\u00dfe \U0001F600",
      L"\x80",
      tag,
      L"a" + tag,
      a32 + tag,
      a32 + a32 + tag + L"b",
      std::wstring(1, static_cast<wchar_t>(0xD800)),
      L"a" + std::wstring(1, static_cast<wchar_t>(0x110000)),
      std::wstring(1, static_cast<wchar_t>(-1)),
  };
  for (const char* name : {"C", "C.UTF-8", static_cast<const char*>(nullptr)}) {
    EXPECT_TRUE(ChooseConversionLocale(name)->keepsAscii)
        << (name == nullptr ? "(environment)" : name);
    for (size_t row = 0; row < texts.size(); ++row) {
      const std::wstring& text = texts[row];
      std::string expected;
      const bool converts = WideToLocalString(text.c_str(), expected, name) != 0;
      const std::shared_ptr<const ConversionLocale> locale = ChooseConversionLocale(name);
      std::string dest(text_conversion_detail::LocalBytesBound(*locale, text.size()), '#');
      const long length =
          text_conversion_detail::WideToLocalBytes(*locale, text.c_str(), text.size(), dest.data());
      const std::string where =
          std::string(name == nullptr ? "(environment)" : name) + ", row " + std::to_string(row);
      if (!converts) {
        EXPECT_EQ(length, -1) << where;
        continue;
      }
      ASSERT_GE(length, 0) << where;
      EXPECT_EQ(dest.substr(0, static_cast<size_t>(length)), expected) << where;
    }
  }
}

}  // namespace
