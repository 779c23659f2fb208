/*
 * Makes an ElidedLabel that elides in the middle and draws a sunken panel frame.
 */
#include "common/widgets/status_panel.h"

#include "common/widgets/names.h"

namespace common_widgets {

StatusPanel::StatusPanel(QWidget *parent) : ElidedLabel(parent, Qt::ElideMiddle)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

} // namespace common_widgets
