// The little JSON the moderation API needs: strings written safely, and a check that a
// request body is one well-formed JSON object.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace commentary::json {

// A JSON string literal, quotes included. Control characters, quotes and backslashes are
// escaped, and so are <, > and & so that no reply can be read as markup; bytes that are
// not valid UTF-8 become U+FFFD.
std::string Quote(std::string_view text);

// Builds one object member by member: Object().Add("a", 1).Add("b", "x").Done().
class Object {
 public:
  Object& Add(std::string_view name, std::string_view value);
  Object& Add(std::string_view name, const char* value) { return Add(name, std::string_view(value)); }
  Object& Add(std::string_view name, const std::string& value) { return Add(name, std::string_view(value)); }
  Object& Add(std::string_view name, std::int64_t value);
  Object& Add(std::string_view name, bool value);
  // `raw` is already JSON (an array or an object built here).
  Object& AddRaw(std::string_view name, std::string_view raw);
  std::string Done() const { return m_text + "}"; }

 private:
  void Name(std::string_view name);
  std::string m_text = "{";
};

// True when `text` is exactly one JSON object (white space around it allowed), nested at
// most `maxDepth` deep.
bool IsObject(std::string_view text, int maxDepth = 16);

}  // namespace commentary::json
