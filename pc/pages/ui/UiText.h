// The application's text table as Qt strings.
#pragma once

#include <QString>

#include "Texts.h"

namespace torvix::ui {

inline QString uiText(app::TextId id, int language) { return QString::fromUtf8(app::Text(id, language)); }

}  // namespace torvix::ui
