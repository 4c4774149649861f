#include "evidence/sha256_manifest.h"

namespace velkor {
namespace {

// sha256sum's own escaping: a name holding a backslash or a line break gets
// a leading backslash on its line, and those characters are written as
// "\\", "\n" and "\r".
std::string escaped(const std::string& name, bool& needs_escape) {
  needs_escape = name.find_first_of("\\\n\r") != std::string::npos;
  if (!needs_escape) return name;
  std::string out;
  for (const char c : name) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

}  // namespace

std::string sha256sum_manifest(const std::vector<ManifestLine>& lines) {
  std::string text;
  for (const ManifestLine& line : lines) {
    bool needs_escape = false;
    const std::string name = escaped(line.name, needs_escape);
    if (needs_escape) text += '\\';
    text += line.sha256 + "  " + name + "\n";
    if (!line.note.empty()) text += "# " + name + ": " + line.note + "\n";
  }
  return text;
}

}  // namespace velkor
