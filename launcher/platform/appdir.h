#pragma once
// The application-directory library: paths of the application's folders.

extern "C" {
// The folder of the given kind as a NUL-terminated path, or null. Kind 16 is
// the application bundle: beside an executable in /usr/bin the folder
// /usr/share/<its name>, beside any other the folder "data" next to the
// executable's folder. The text stays valid for the life of the process.
const char* appdir_get_path(int kind);
}
