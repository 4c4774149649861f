#pragma once
#include <QString>
#include <optional>

class QWidget;

namespace velkor::shell {

// The native picker for one existing folder; nothing when cancelled.
std::optional<QString> pick_folder(QWidget* parent);

}  // namespace velkor::shell
