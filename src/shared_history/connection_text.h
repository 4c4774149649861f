#pragma once
// The shared history server's connection text (a PostgreSQL URI or
// keyword/value text) may hold a password: it is shown back masked, and a
// text that comes back with the mask keeps the password already stored.
#include <string>
#include <string_view>

namespace velkor {

inline constexpr std::string_view kMaskedPassword = "********";

// Every password in the text replaced by the mask.
std::string mask_password(std::string_view conninfo);

// `submitted` with every masked password replaced by the password of
// `stored`; a text without the mask is taken as it stands.
std::string keep_stored_password(std::string_view submitted, std::string_view stored);

}  // namespace velkor
