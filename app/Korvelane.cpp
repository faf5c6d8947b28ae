// The program entry.
#include "Forms.h"
#include "u_korvelanemain.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    Application->Initialize();
    Application->CreateForm(Form2);
    Application->Run();
    // Started with a file, korvelane is usually run by another program that
    // waits for it. The message box tells the person at the screen; only the
    // exit status tells the caller that the request failed, so a failed
    // command-line request ends with 1. In the main window every run is the
    // user's own and the program ends with 0.
    return KorvelaneExitStatus();
}
