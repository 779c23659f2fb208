#include "common/widgets/status_panel.h"

StatusPanel::StatusPanel(QWidget *parent) : ElidedLabel(parent, Qt::ElideMiddle)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
}
