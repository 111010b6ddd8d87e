#pragma once

// Keeps a copy of the engines' settings files and the GUI layout file under
// $APPDATA/Tolvane2/config and brings back any that is missing from the
// working folder. With backupOnly nothing is restored. Off when APPDATA is
// unset or empty, or when TOLVANE_TEST_SCRIPT_KELV or _DORR is set.
void SyncSettings(bool backupOnly);
