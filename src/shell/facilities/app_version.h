/*
 * Decodes the build configuration's version constant from UTF-8 into a QString.
 */
#pragma once
#include <QString>

#include "velkor_build_config.h"

namespace velkor::shell {

inline QString app_version() { return QString::fromUtf8(build::kVersion); }

}  // namespace velkor::shell
