#pragma once

// Keeps a copy of the engines' settings files and the GUI layout file under
// $APPDATA/Tolvane2/config and brings back any that is missing from the
// working folder. Only a file its reader would take is copied either way: a
// settings file that the runtime's check passes (Vorn::Config::ReadsBack), a
// layout within its size. A settings file that would not be read, or that
// holds no settings (null, or no console variable), with a backup that would
// be read (and, for one of no settings, holds some), is set aside under a
// numbered "<name>.bad" name and the backup restored; a file of no settings
// is never backed up.
// A restore that fails (a full disk) is said in one line; a settings file is
// then read from its backup in place (Vorn::Config::ReadInPlaceWhileMissing),
// so the run's saves hold the user's settings, never defaults that the next
// start would copy over the backup.
// With backupOnly nothing is restored. Off when APPDATA is unset or empty,
// or when TOLVANE_TEST_SCRIPT_KELV or _DORR is set.
void SyncSettings(bool backupOnly);
