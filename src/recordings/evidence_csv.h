#pragma once
// The evidence list as CSV: written alone by the CSV export and as
// "evidence.csv" inside the ZIP export, byte for byte the same.
#include <string>
#include <vector>

#include "history/record.h"

namespace velkor {

// UTF-8 byte order mark, the header line, one line per Record in list order;
// every line ends in a single line feed. Text fields are always quoted.
// With `stations` (the shared history of several stations) every line ends
// in one more field, the station the row was filed at. The last two fields
// of every line are the cut-short mark (1 or 0) and the seconds of black or
// frozen picture.
std::string evidence_csv(const std::vector<Record>& records, const std::vector<std::string>* stations = nullptr);

}  // namespace velkor
