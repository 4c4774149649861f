#pragma once
// Names built from order numbers must fit the file system's limit for one
// name, whatever was scanned: a label can carry a whole URL.
#include <string>
#include <string_view>

namespace velkor {

// stem + tail, the stem cut at a character boundary so that the whole name
// fits the platform's limit for one name. The tail (numbering, extension)
// is kept whole.
std::string fit_file_name(std::string_view stem, std::string_view tail);

}  // namespace velkor
