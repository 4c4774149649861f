/*
 * Splits the text of a JSON object into its top-level members by offset and gives each value to
 * the parser that suits it. An array is first offered to scan_byte_array; if that declines,
 * value_end finds where the value stops and the general parser reads just that slice. The helpers
 * only find boundaries and leave the validity of keys and values to that parser. Errors carry the
 * offset at which reading stopped.
 */
#include "commands/args_object.h"

#include "commands/byte_array_scanner.h"

namespace velkor {
namespace {

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::size_t skip_ws(std::string_view t, std::size_t i) {
  while (i < t.size() && is_ws(t[i])) ++i;
  return i;
}

// End offset of the JSON string starting at t[i] == '"', or npos.
std::size_t string_end(std::string_view t, std::size_t i) {
  // A backslash skips the character after it, so an escaped quote does not end the string. The six
  // characters "a\"b" read from offset 0 give 6.
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// End offset of the JSON value starting at t[i]: matching brackets outside
// strings, or up to the next ',' '}' ']' for scalars. The general parser
// checks what is inside afterwards.
std::size_t value_end(std::string_view t, std::size_t i) {
  if (i >= t.size()) return std::string_view::npos;
  if (t[i] == '"') return string_end(t, i);
  if (t[i] == '{' || t[i] == '[') {
    int depth = 0;
    for (; i < t.size(); ++i) {
      const char c = t[i];
      if (c == '"') {
        const std::size_t e = string_end(t, i);
        if (e == std::string_view::npos) return e;
        // The loop's own ++i then lands on e, the first character after the string.
        i = e - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        // Both kinds of bracket share one counter, so `[1}` counts as a complete slice here and is
        // refused when it is parsed.
        if (--depth == 0) return i + 1;
      }
    }
    return std::string_view::npos;
  }
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !is_ws(t[i])) ++i;
  // With no scalar present, as in `{"a":,}`, this equals the starting offset, which the caller
  // reads as a missing value.
  return i;
}

Failure syntax_error(std::size_t at, const char* what) {
  return fail("invalid JSON at offset " + std::to_string(at) + ": " + what);
}

}  // namespace

Result<ArgsObject> parse_args_object(std::string_view t) {
  ArgsObject out;
  std::size_t i = skip_ws(t, 0);
  if (i >= t.size() || t[i] != '{') return syntax_error(i, "expected an object");
  i = skip_ws(t, i + 1);
  if (i < t.size() && t[i] == '}') {
    i = skip_ws(t, i + 1);
    if (i != t.size()) return syntax_error(i, "unexpected text after the object");
    return out;
  }
  for (;;) {
    if (i >= t.size() || t[i] != '"') return syntax_error(i, "expected a key");
    const std::size_t key_end = string_end(t, i);
    if (key_end == std::string_view::npos) return syntax_error(i, "unterminated key");
    nlohmann::json key = nlohmann::json::parse(t.substr(i, key_end - i), nullptr, false);
    if (key.is_discarded() || !key.is_string()) return syntax_error(i, "invalid key");
    i = skip_ws(t, key_end);
    if (i >= t.size() || t[i] != ':') return syntax_error(i, "expected ':'");
    i = skip_ws(t, i + 1);

    ArgsValue value;
    std::size_t end = std::string_view::npos;
    if (i < t.size() && t[i] == '[') {
      if (auto scanned = scan_byte_array(t.substr(i))) {
        // The scanner counts from the start of its own slice, so its end is shifted by i: an array
        // at offset 5 with a slice end of 7 stops at 12. An empty array also takes this path and
        // is kept as zero bytes.
        end = i + scanned->end;
        value.scanned_bytes = std::move(scanned->bytes);
      }
    }
    if (!value.scanned_bytes) {
      end = value_end(t, i);
      if (end == std::string_view::npos || end == i) return syntax_error(i, "expected a value");
      value.json = nlohmann::json::parse(t.substr(i, end - i), nullptr, false);
      if (value.json.is_discarded()) return syntax_error(i, "invalid value");
    }
    out.insert_or_assign(key.get<std::string>(), std::move(value));

    i = skip_ws(t, end);
    if (i < t.size() && t[i] == ',') {
      // The next pass insists on a key, so a trailing comma as in `{"a":1,}` fails with "expected
      // a key".
      i = skip_ws(t, i + 1);
      continue;
    }
    if (i < t.size() && t[i] == '}') {
      i = skip_ws(t, i + 1);
      if (i != t.size()) return syntax_error(i, "unexpected text after the object");
      return out;
    }
    return syntax_error(i, "expected ',' or '}'");
  }
}

}  // namespace velkor
