#pragma once
// Rows that only their own station may change. Each station id is bound to
// the login role that first wrote under it (velkor_station_roles), and
// row-level security lets a login insert, change and delete only rows and
// station reports of the ids bound to it; every login reads every row. With
// one role shared by all stations (or a role that owns the tables) this
// protects nothing, and the station says so. The administrator creates a
// role per station with create_station_role.
#include <string>
#include <vector>

#include "base/result.h"
#include "shared_history/pg_connection.h"

namespace velkor {

// The first schema version that binds station ids to roles.
inline constexpr int kStationRolesVersion = 4;

// The statements of that schema step (run under the schema lock).
const std::vector<std::string>& station_roles_schema();

// Whether this connection's writes are held to this station's own rows:
// false on an older schema, for a superuser or the tables' owner, and for a
// role that other station ids are bound to as well.
Result<bool> rows_protected(PgConnection& server, const std::string& station_id, int version);

// The server's refusal of a write, in Thai when row-level security refused
// it (this station's id is bound to another role); else as it stands.
std::string explain_write_refusal(const std::string& server_text);

struct StationRoleRequest {
  std::string role;
  std::string password;    // empty: one is made up and answered
  std::string station_id;  // when set: bound to the role, replacing any earlier binding
};
struct StationRoleGrant {
  std::string role;
  std::string password;  // the password made up; empty when it was given
  std::string station_id;
};

// Run by the shop's administrator on a connection with the right to create
// roles and grant on the tables (their owner or a superuser): brings the
// schema up to date, creates the login role (or sets a new password for an
// existing station role) with the rights a station needs and no more.
Result<StationRoleGrant> create_station_role(PgConnection& admin, const StationRoleRequest& request);

inline constexpr const char* kRoleNameMessage = "ชื่อบัญชีสถานีต้องไม่ว่างและยาวไม่เกิน 63 ไบต์";
inline constexpr const char* kRoleTooMightyMessage = "บัญชีนี้มีอยู่แล้วและมีสิทธิ์ผู้ดูแล — ใช้เป็นบัญชีของสถานีไม่ได้ ตั้งชื่อบัญชีใหม่";
inline constexpr const char* kAdminCannotUpgradeMessage =
    "ปรับโครงสร้างฐานข้อมูลบนเซิร์ฟเวอร์ไม่ได้: ต้องใช้บัญชีเจ้าของตารางหรือผู้ดูแลระบบ";
inline constexpr const char* kOwnRowsRefusedMessage =
    "เซิร์ฟเวอร์ไม่ยอมให้บัญชีนี้เขียนแถวของสถานีนี้: รหัสสถานีนี้ผูกกับบัญชีอื่นอยู่ "
    "(ให้ผู้ดูแลผูกรหัสสถานีกับบัญชีของสถานีนี้ใหม่)";

}  // namespace velkor
