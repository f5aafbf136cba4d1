// The Base64 coder of the stored password and of the question pictures: the standard
// alphabet, output broken into 76-character lines with CR LF between them, and a lenient
// decoder that reads whatever it is given and keeps only alphabet characters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Exact number of characters Base64Encode writes for n bytes (line breaks included).
size_t Base64EncodedLength(size_t n);

// Encodes n bytes: groups of three bytes as four characters, a CR LF after every 19th
// complete group (so lines of 76 characters; a text whose complete groups end a line
// still carries that CR LF), then the one or two remaining bytes as a group padded with
// "=". False, with `out` untouched, when there is nothing to encode.
bool Base64Encode(const uint8_t* data, size_t n, std::string& out);

// Number of bytes the text decodes to. Only A-Z a-z 0-9 + / count; every other
// character (line breaks, "=", blanks, anything else) is skipped. Four counted characters
// give three bytes; a last group of three, two or one gives two, one or none.
size_t Base64DecodedLength(std::string_view text);

// Decodes the text, counted as above, into `out`, which holds `capacity` bytes; `written`
// receives the number of bytes produced. False, writing nothing, when the decoded data
// does not fit.
bool Base64Decode(std::string_view text, uint8_t* out, size_t capacity, size_t& written);

// Decodes into a vector sized to the decoded length. False, with `out` untouched, when
// the memory for the result cannot be had.
bool Base64Decode(std::string_view text, std::vector<uint8_t>& out);
