// The program entry.
#include "Forms.h"
#include "u_korvelanemain.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    Application->Initialize();
    Application->CreateForm(Form2);
    Application->Run();
    return KorvelaneExitStatus();
}
