// The application's text table as Qt strings.
#pragma once

#include <QString>

#include "Texts.h"
#include "Language.h"

namespace torvix::ui {

inline QString uiText(app::TextId id, Language language) { return QString::fromUtf8(app::Text(id, language)); }

}  // namespace torvix::ui
