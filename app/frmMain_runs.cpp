// The backup run and the transfer run of the main window.

#include "app/frmMain.h"

namespace tavrin {

void frmMain::BackupTavrin_Click() {}

void frmMain::TransferData() {}

}  // namespace tavrin
