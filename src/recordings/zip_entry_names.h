#pragma once
// Names of the clip entries in the evidence ZIP: "videos/" + local date +
// "_" + order + "." + extension, numbered "_(n)" from 2 when already used.
#include <set>
#include <string>
#include <string_view>

#include "history/record.h"

namespace velkor {

// The extension of a clip file's name: the text after its last "." (a dot
// that starts the name does not count), kept when it is valid UTF-8 and not
// blank; otherwise "mp4".
std::string clip_entry_extension(std::string_view file_name);

class ZipEntryNamer {
 public:
  // The name for the Record's clip, made unique against the names given
  // before, and remembered.
  std::string claim(const Record& record, const std::string& extension);

 private:
  std::set<std::string> used_;
};

}  // namespace velkor
