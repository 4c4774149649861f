#pragma once
// The web variant of the page, built by Vite and compiled into the program
// (generated at build time), and its content security policy.
#include <cstddef>
#include <string_view>

namespace velkor {

struct PageAsset {
  std::string_view path;  // "/web.html" (the page), "/assets/…"
  std::string_view mime;
  const unsigned char* data;
  std::size_t size;
};

const PageAsset* find_page_asset(std::string_view path);

// The page's content security policy, sent with every answer.
extern const char* const kWebPagePolicy;

}  // namespace velkor
