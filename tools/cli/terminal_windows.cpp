// A console is what takes GetConsoleMode: _isatty() also says yes for the
// null device and any other character device.
#include "terminal.h"

#include <windows.h>

bool StandardErrorIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
