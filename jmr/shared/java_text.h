// Texts on their way into Java strings.
//
// The store's texts (names, message lines, locations) are UTF-8, and the
// record's 96-byte texts may end inside a character that an earlier cut
// broke; JNI's NewStringUTF takes modified UTF-8 and checks nothing. Every
// text the bridges make into a String passes through here: cuts fall on
// character boundaries, broken bytes are dropped, and characters beyond
// the Basic Multilingual Plane become the surrogate pairs that modified
// UTF-8 spells them with. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jmr {

// The length of the longest prefix of `text` of at most `limit` bytes that
// does not end inside a character.
std::size_t CutOnCharacter(std::string_view text, std::size_t limit);

// `text` without the bytes that belong to no whole character: a character
// cut short, a stray continuation byte, a byte no UTF-8 sequence starts
// with. The encodings that modified UTF-8 adds (C0 80 for NUL, a
// surrogate in three bytes) count as whole characters.
std::string WholeCharacters(std::string_view text);

// `text` (whole characters, as WholeCharacters leaves it) in modified
// UTF-8: each four-byte character as its two surrogates of three bytes.
std::string ModifiedUtf8(std::string_view text);

// WholeCharacters, then ModifiedUtf8: what a String is made from.
std::string JavaText(std::string_view text);

}  // namespace jmr
