// Text encoding conversion between wide text (wchar_t), narrow text in a
// locale's multibyte encoding ("local" text) and UTF-8. The buffer and
// string forms convert with one call of the locale's
// std::codecvt<wchar_t, char, std::mbstate_t> facet; UTF-8 is read and
// written by Boost.ProgramOptions' converters. The logger's wide entries
// (log/CCLog.h) are built on LocalTextEncoder.
//
// Common rules:
//  - Every function takes its source first and its destination after it.
//  - localeName names the locale to convert with; null or "" means the
//    environment's locale (LC_ALL, LC_CTYPE, LANG; "C" when none is set),
//    as it is at the time of the call.
//    The environment's locale is built even when a name is given, so while
//    the environment names a locale that is not installed every call that
//    takes a localeName fails, whatever name is passed.
//  - Nothing is thrown; failures, running out of memory included, show only
//    in the result. Nothing is logged.
//  - Unicode tag characters (U+E0000 to U+E007F) that the locale's charset
//    lacks are left out of local text, as the C library leaves them out;
//    they are not reported as characters that cannot be represented.
//  - Wide text holds Unicode scalar values only, in every locale and both
//    directions: a surrogate (0xD800 to 0xDFFF), a value above 0x10FFFF or
//    a negative one cannot be represented in local text, and local text
//    that decodes to a value above 0x10FFFF is not valid (the C library's
//    UTF-8 reads F4 90 80 80 and the old five- and six-byte forms as such
//    values), just as the UTF-8 functions below hold it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Converts the wide text src (up to its terminator) into dest, a buffer of
// size bytes including the terminator, in the locale's encoding. Clears all
// size bytes, converts what fits into the first size - 1 and never writes
// the last byte, so dest is always terminated. Returns:
//   - strlen(dest) + 1 when anything was stored, also when the text was cut
//     because dest was full (there is no sign of the cut);
//   - 2 when a character cannot be represented in the locale; dest holds
//     the text converted before it;
//   - the facet's code 0 (ok) or 1 (partial) when nothing was stored: 0 for
//     an empty src, 0 or 1 when not even the first character fits. This
//     rule wins at size 1: with no room the facet stops before it looks at
//     the first character, so one that cannot be represented gives 0 or 1
//     too; only a first value that is no scalar value, refused before the
//     facet is called, gives 2.
//   - 0 with dest untouched when src or dest is null, size is 0 or less, or
//     the locale cannot be built; 0 with dest cleared if the conversion
//     itself throws.
// WARNING: the results overlap. 0 is both a failure and an empty text, and
// 2 is both the error code and a one-byte text:
//   WideToLocalBuffer(L"a", buf, 10, nullptr) == 2, buf == "a"
//   WideToLocalBuffer(L"abc", buf, 3, nullptr) == 3, buf == "ab"
int WideToLocalBuffer(const wchar_t* src, char* dest, int size, const char* localeName) noexcept;

// Conversion of wide text into storage the caller sizes, for a series of
// texts in one locale (the logger's wide entries convert a record's
// source-file name and text straight into the record's line): the locale
// is chosen once, when the object is made, and the object holds it, so
// other conversion calls meanwhile, failed ones included, leave it as it
// was. Nothing is thrown.
//   LocalTextEncoder encoder(nullptr);
//   std::string out(encoder.Bound(3), '\0');
//   long n = encoder.Convert(L"ab\u00e9", 3, out.data());  // C.UTF-8: 4; "C": -1
class LocalTextEncoder {
public:
  explicit LocalTextEncoder(const char* localeName) noexcept;
  // Whether the locale could be built; Convert fails when not.
  bool Ok() const { return m_locale != nullptr; }
  // The bytes Convert may write for length wide characters (0 when not Ok).
  size_t Bound(size_t length) const noexcept;
  // Converts the length wide characters at src (no terminator needed) into
  // dest, which holds Bound(length) bytes, in one piece: the whole text or
  // nothing; nothing is terminated. Returns the number of bytes written, or
  // -1 when a character cannot be represented or is no scalar value, the
  // locale could not be built, or memory runs out (dest then holds an
  // unspecified part).
  long Convert(const wchar_t* src, size_t length, char* dest) const noexcept;

private:
  std::shared_ptr<const void> m_locale;  // the library's chosen locale, or null
};

// The twin of WideToLocalBuffer: converts the local text src (up to its
// terminator) into dest, a buffer of size wchar_t elements including the
// terminator. Results as for WideToLocalBuffer, counted in wide characters
// (wcslen(dest) + 1); 2 also stands for a byte sequence that is not valid in
// the locale's encoding, with dest holding the characters before it.
// WARNING: an incomplete sequence at the very end of src is not an error;
// it is dropped, even when its bytes so far can only begin a value that is
// not valid (F4 90 begins one above 0x10FFFF):
//   LocalToWideBuffer("ab\xC3", buf, 10, "C.UTF-8") == 3, buf == L"ab"
//   LocalToWideBuffer("a\xF4\x90", buf, 10, "C.UTF-8") == 2, buf == L"a"
// At size 1 nothing is stored and the facet's code is the result, also for
// a first sequence that is not valid.
int LocalToWideBuffer(const char* src, wchar_t* dest, int size, const char* localeName) noexcept;

// Converts the whole wide text src into out in the locale's encoding.
// Returns the length of out + 1 (1 for an empty src). Returns 0 and leaves
// out untouched when src is null; returns 0 and empties out when the locale
// cannot be built or any character cannot be represented (no part of the
// text is kept, unlike WideToLocalBuffer).
int WideToLocalString(const wchar_t* src, std::string& out, const char* localeName) noexcept;
// The converted text, or "" on any failure (null src included).
std::string WideToLocalString(const wchar_t* src, const char* localeName) noexcept;

// Converts the whole local text src into out. Returns wcslen of out + 1.
// Returns 0 with out untouched for a null src; returns 0 and empties out
// when the locale cannot be built or src holds a sequence that is not valid
// in the locale's encoding. As in LocalToWideBuffer, an incomplete sequence
// at the end is dropped, unless it is all of src: "ab\xC3" gives L"ab" (3)
// in C.UTF-8, and so does "a" x 32 + "\xC3" the 32 characters; "\xC3" alone
// fails (0). A cut sequence that can only begin a value that is not valid
// is dropped the same way: "a\xF4\x90" gives L"a" (2).
int LocalToWideString(const char* src, std::wstring& out, const char* localeName) noexcept;
// The converted text, or L"" on any failure (null src included).
std::wstring LocalToWideString(const char* src, const char* localeName) noexcept;

// Decodes the UTF-8 text src. Returns L"" for a null src and for invalid
// UTF-8: a stray continuation byte, a truncated sequence, a non-shortest
// form (C0 AF for '/', C0 80 for NUL), an encoded surrogate (ED A0 80) or a
// value above 0x10FFFF (F4 90 80 80 and the old five- and six-byte forms).
std::wstring Utf8ToWideString(const char* src) noexcept;
// Re-encodes the UTF-8 text src in the environment locale's encoding.
// Returns "" for a null src, invalid UTF-8, or a character that the
// environment's locale cannot represent.
std::string Utf8ToLocalString(const char* src) noexcept;
// Encodes the wide text src as UTF-8. Returns "" for a null src and for
// text holding a value that is no Unicode scalar value: a surrogate
// (0xD800 to 0xDFFF), a value above 0x10FFFF or a negative one.
std::string WideToUtf8String(const wchar_t* src) noexcept;
// Re-encodes src, local text in the environment locale's encoding, as UTF-8.
// Returns "" for a null src or a sequence that is not valid in that encoding.
std::string LocalToUtf8String(const char* src) noexcept;
