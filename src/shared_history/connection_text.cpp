#include "shared_history/connection_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace velkor {
namespace {

struct Span {
  std::size_t at;
  std::size_t length;
};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// postgresql://user:PASSWORD@host/db?password=PASSWORD&...
std::vector<Span> uri_password_spans(std::string_view text, std::size_t authority) {
  std::vector<Span> spans;
  const std::size_t authority_end = std::min(text.find_first_of("/?", authority), text.size());
  const std::size_t at = text.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at != std::string_view::npos && at >= authority) {
    const std::size_t colon = text.find(':', authority);
    if (colon != std::string_view::npos && colon < at) spans.push_back({colon + 1, at - colon - 1});
  }
  const std::size_t query = text.find('?', authority);
  if (query == std::string_view::npos) return spans;
  std::size_t pos = query + 1;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('&', pos), text.size());
    const std::string_view param = text.substr(pos, end - pos);
    if (starts_with(param, "password=")) spans.push_back({pos + 9, param.size() - 9});
    pos = end + 1;
  }
  return spans;
}

// host=... password=PASSWORD or password='PASS WORD' (backslash escapes).
std::vector<Span> keyword_password_spans(std::string_view text) {
  std::vector<Span> spans;
  auto space = [&](std::size_t i) { return i < text.size() && std::isspace(static_cast<unsigned char>(text[i])); };
  std::size_t i = 0;
  while (i < text.size()) {
    while (space(i)) ++i;
    const std::size_t key_start = i;
    while (i < text.size() && text[i] != '=' && !space(i)) ++i;
    const std::string_view key = text.substr(key_start, i - key_start);
    while (space(i)) ++i;
    if (i >= text.size() || text[i] != '=') break;
    ++i;
    while (space(i)) ++i;
    std::size_t value_start = i;
    std::size_t value_end = i;
    if (i < text.size() && text[i] == '\'') {
      value_start = ++i;
      while (i < text.size() && text[i] != '\'') i += text[i] == '\\' ? 2 : 1;
      value_end = std::min(i, text.size());
      ++i;
    } else {
      while (i < text.size() && !space(i)) i += text[i] == '\\' ? 2 : 1;
      value_end = std::min(i, text.size());
    }
    if (key == "password") spans.push_back({value_start, value_end - value_start});
  }
  return spans;
}

std::vector<Span> password_spans(std::string_view text) {
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    if (starts_with(text, scheme)) return uri_password_spans(text, scheme.size());
  }
  return keyword_password_spans(text);
}

}  // namespace

std::string mask_password(std::string_view conninfo) {
  std::string out(conninfo);
  auto spans = password_spans(conninfo);
  std::reverse(spans.begin(), spans.end());
  for (const Span& s : spans) {
    if (s.length > 0) out.replace(s.at, s.length, kMaskedPassword);
  }
  return out;
}

std::string keep_stored_password(std::string_view submitted, std::string_view stored) {
  std::string out(submitted);
  const auto stored_spans = password_spans(stored);
  if (stored_spans.empty()) return out;
  const std::string_view stored_password = stored.substr(stored_spans.front().at, stored_spans.front().length);
  auto spans = password_spans(submitted);
  std::reverse(spans.begin(), spans.end());
  for (const Span& s : spans) {
    if (submitted.substr(s.at, s.length) == kMaskedPassword) out.replace(s.at, s.length, stored_password);
  }
  return out;
}

}  // namespace velkor
