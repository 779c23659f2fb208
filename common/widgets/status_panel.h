// A status-bar panel that never cuts its text without a way to read it whole: a text wider
// than the panel is drawn with "…" in its middle, so a message keeps its start and the
// reason at its end, a path its folder and its file name; the tooltip shows the whole text.
#pragma once
#include "common/widgets/elided_label.h"

#include "common/widgets/names.h"

namespace common_widgets {

class StatusPanel : public ElidedLabel {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget *parent = nullptr);
};

} // namespace common_widgets
