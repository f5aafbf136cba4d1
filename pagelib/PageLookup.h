// The one entry point of the page library res/Resource.dll, for the code that loads it.
#pragma once

// Gives the bytes of the page file `name` (compared without regard to ASCII case) and its
// size, or nullptr when the library has no such file. The bytes live as long as the library
// stays loaded and are followed by a zero byte that the size does not count.
extern "C" const unsigned char* TarnwellPageLookup(const char* name, unsigned long* size);

using TarnwellPageLookupFn = const unsigned char* (*)(const char* name, unsigned long* size);
inline constexpr const char kTarnwellPageLookupSymbol[] = "TarnwellPageLookup";
