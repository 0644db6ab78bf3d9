#include "panel/extra/extra_panel.h"

void CExtraPanel::OnCommand(int) {}

ExtraSnapshot CExtraPanel::Snapshot() { return ExtraSnapshot(); }
