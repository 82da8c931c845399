// Inputs for UTF-8 decoders: the classic stress cases, built here from
// their rules, and random text around them.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test_support {

// value in the n-byte form of the original UTF-8 (n from 1 to 6; values
// up to 31 bits), overlong when n is more than the value needs.
std::string EncodeUtf8Form(uint32_t value, int n);

// The classic cases, each alone and between ASCII letters:
//  - the first and last value of every length, 1 to 6 bytes, and the
//    edges around them: U+D7FF, U+E000, U+FFFD, U+FFFE, U+FFFF, U+10FFFF,
//    0x110000, 0x1FFFFF, 0x7FFFFFFF
//  - every surrogate edge, alone and as a pair (ED A0 80 ED B0 80)
//  - overlong forms of NUL, '/', 0x7F, 0x7FF, 0xFFFF and 0x10FFFF in every
//    longer form
//  - every continuation byte alone, and all 64 in a row
//  - every start byte C0 to FD followed by a space, and at the very end
//  - every proper prefix of a sequence of each length, alone, at the end,
//    followed by ASCII, and all of them in a row
//  - the bytes FE and FF, alone and as FE FE FF FF
std::vector<std::string> Utf8StressCases();

// A random text of up to maxLength pieces: ASCII, valid sequences of every
// length, and now and then one of the stress cases or a random byte.
std::string RandomUtf8Text(std::mt19937_64& random, size_t maxLength,
                           const std::vector<std::string>& stressCases);

// Exactly chunk * k valid characters of random widths (k from 1 to 3),
// then a random proper prefix of a multibyte sequence: where a converter
// that works in chunks of that many characters meets an incomplete
// sequence alone in its last chunk.
std::string RandomChunkEdgeText(std::mt19937_64& random, size_t chunk);

// A random wide text of up to maxLength characters: ASCII, every plane,
// and now and then a surrogate, a tag character, a value above 0x10FFFF or
// a negative one.
std::wstring RandomWideText(std::mt19937_64& random, size_t maxLength);

}  // namespace test_support
