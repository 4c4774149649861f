#pragma once
#include <string>

#include "app/result.h"
#include "history/record.h"

namespace velkor {

struct AppState;

inline constexpr const char* kZipSaveDirNotSetMessage = "ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวิดีโอ";

// Packs "evidence.csv" and every found clip that is a regular file into
// <saveDir>/Exports/velkor-evidence-YYYYmmdd-HHMMSS.zip and answers its path.
// The history lock is held for the search only. Clips are streamed from their
// files, so memory does not grow with clip size. A failure part-way leaves
// the archive closed with the entries completed before it.
Result<std::string> export_evidence_zip(AppState& state, const HistoryFilter& filter);

}  // namespace velkor
