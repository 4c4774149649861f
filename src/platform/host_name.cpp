/*
 * Passes on the machine name that Qt reads, as UTF-8.
 */
#include "platform/host_name.h"

#include <QString>
#include <QSysInfo>

namespace velkor {

std::string host_name() { return QSysInfo::machineHostName().toStdString(); }

}  // namespace velkor
