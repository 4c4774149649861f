#pragma once
// Why a TLS link to the shared history server could not be made, in Thai,
// from libpq's own words (which follow in brackets).
#include <string>

namespace velkor {

inline constexpr const char* kTlsNotVerifiedMessage =
    "ใบรับรองของเซิร์ฟเวอร์ตรวจสอบไม่ผ่าน: ไม่ได้ออกโดยผู้ออกใบรับรองที่ระบุไว้ใน sslrootcert "
    "(อาจเป็นเซิร์ฟเวอร์ปลอม หรือระบุไฟล์ใบรับรองผิด)";
inline constexpr const char* kTlsWrongHostMessage = "ใบรับรองของเซิร์ฟเวอร์ไม่ได้ออกให้ชื่อเครื่องที่ระบุในที่อยู่เซิร์ฟเวอร์";
inline constexpr const char* kTlsNoRootMessage =
    "ไม่พบหรืออ่านไฟล์ใบรับรองหลัก (sslrootcert) ไม่ได้ — ต้องมีไฟล์นี้เพื่อตรวจสอบเซิร์ฟเวอร์";
inline constexpr const char* kTlsOffAtServerMessage = "เซิร์ฟเวอร์ไม่ได้เปิดการเข้ารหัส (TLS/SSL) แต่ที่อยู่กำหนดให้ต้องเข้ารหัส";
inline constexpr const char* kTlsExpiredMessage = "ใบรับรองของเซิร์ฟเวอร์หมดอายุหรือยังไม่ถึงวันเริ่มใช้";
inline constexpr const char* kTlsFailedMessage = "ตั้งการเชื่อมต่อแบบเข้ารหัสกับเซิร์ฟเวอร์ไม่สำเร็จ";

// The Thai reason followed by libpq's text in brackets when the failure is
// one of TLS; any other text as it stands.
std::string explain_tls_failure(const std::string& libpq_text);

}  // namespace velkor
