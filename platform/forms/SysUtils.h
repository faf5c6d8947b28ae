// The command line and the file-existence test.
#pragma once

#include <vector>

#include "WideText.h"

// Number of parameters after the program's own name.
int ParamCount();

// Parameter by position as 8-bit text; 0 is the program's own path. Empty for
// a position that does not exist.
AnsiString ParamStr(int index);

// Replaces the command line that ParamCount and ParamStr answer from. The
// application object sets it from the process's arguments as given, before
// the GUI toolkit takes its own options out; tests set it directly.
void SetCommandLine(std::vector<AnsiString> arguments);

// True when the path, absolute or relative to the current directory, names an
// existing file; false for a directory, for nothing, and for an empty text.
bool FileExists(const AnsiString& fileName);
