/*
 * Gathers the time-stamp tokens of packed clips and turns them into the text entries of an
 * archive. Each add() files one clip and lets clips with an identical certificate chain share one
 * chain file. entries() then builds the tokens, chains and note from that state without changing
 * it. The commands in the note use the same entry names as the files, so they work from the
 * unzipped folder.
 */
#include "recordings/evidence_timestamps.h"

#include <algorithm>

namespace velkor {
namespace {

std::string tsr_entry(const std::string& clip_entry) { return "timestamps/" + clip_entry + ".tsr"; }

std::string verify_command(const std::string& clip_entry, const std::string& chain_entry) {
  return "openssl ts -verify -in " + shell_quoted(tsr_entry(clip_entry)) + " -data " + shell_quoted(clip_entry) +
         " -CAfile " + shell_quoted(chain_entry);
}

constexpr const char* kNoteHead =
    "การตรวจสอบเวลาของคลิป (RFC 3161)\n"
    "แต่ละคลิปในไฟล์นี้มีตราประทับเวลา (timestamps/<ชื่อคลิป>.tsr) ที่ผู้ให้บริการประทับเวลาลงนามไว้ว่า\n"
    "ค่า SHA-256 ของคลิปมีอยู่แล้ว ณ เวลาที่ระบุ โดยใช้นาฬิกาของผู้ให้บริการ ไม่ใช่นาฬิกาของเครื่องที่บันทึก\n"
    "แตกไฟล์ ZIP แล้วเปิดเทอร์มินัลในโฟลเดอร์ที่แตกไฟล์ จากนั้นรันคำสั่งของแต่ละคลิปด้านล่าง\n"
    "ผลลัพธ์ \"Verification: OK\" หมายความว่าคลิปไม่ถูกแก้ไขหลังเวลาที่ประทับ\n"
    "ไฟล์ timestamps/authority-*.pem คือสายใบรับรองของผู้ให้บริการ ควรเทียบใบรับรองหลัก (ใบสุดท้าย)\n"
    "กับใบที่ผู้ให้บริการเผยแพร่เอง\n"
    "\n"
    "Checking the time of the clips (RFC 3161)\n"
    "Each clip in this archive has a time-stamp token (timestamps/<clip>.tsr) in which a time-stamping\n"
    "authority signed that the clip's SHA-256 existed at the time it names, by the authority's clock,\n"
    "not the recording station's.\n"
    "Unzip the archive, open a terminal in the unzipped folder and run the command of each clip below.\n"
    "\"Verification: OK\" means the clip has not changed since the time stamped.\n"
    "The files timestamps/authority-*.pem hold each authority's certificate chain; compare its root\n"
    "(the last certificate) with the one the authority publishes itself.\n";

}  // namespace

// Inside single quotes a POSIX shell takes every character literally except the quote itself. Each
// quote therefore closes the string, adds an escaped quote and opens the string again: a'b becomes
// 'a'\''b'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

void EvidenceTimestamps::add(const std::string& clip_entry, const ClipStamp& stamp) {
  auto [chain, added] = chain_entries_.try_emplace(stamp.chain_pem, std::string());
  // The new key is already in the map, so the size counts it: the first chain becomes
  // authority-1.pem, the second distinct one authority-2.pem. A chain seen before keeps its name.
  if (added) chain->second = "timestamps/authority-" + std::to_string(chain_entries_.size()) + ".pem";
  clips_.push_back(Clip{clip_entry, stamp.token, chain->second, stamp.authority, stamp.stamped_at});
}

std::vector<ZipTextEntry> EvidenceTimestamps::entries() const {
  std::vector<ZipTextEntry> out;
  for (const Clip& clip : clips_) out.push_back({tsr_entry(clip.entry), clip.token});
  std::vector<ZipTextEntry> chains;
  for (const auto& [pem, name] : chain_entries_) chains.push_back({name, pem});
  // The map is ordered by PEM text, not by name. The names compare as text, so authority-10.pem
  // comes before authority-2.pem.
  std::sort(chains.begin(), chains.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  out.insert(out.end(), chains.begin(), chains.end());
  std::string note = kNoteHead;
  for (const Clip& clip : clips_) {
    note += "\n" + clip.entry + "\n";
    note += "  ประทับเวลาโดย / stamped by: " + clip.authority + "\n";
    note += "  เวลา (UTC) / time (UTC): " + clip.stamped_at + "\n";
    note += "  " + verify_command(clip.entry, clip.chain_entry) + "\n";
  }
  out.push_back({kTimestampNoteEntryName, std::move(note)});
  return out;
}

}  // namespace velkor
