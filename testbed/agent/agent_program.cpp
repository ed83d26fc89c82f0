// Skylet.exe of the agent package: the cloud agent's program. The stand-in starts without a
// window, does nothing and runs until its process is ended, which is how the agent is stopped.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    for (;;) {
        Sleep(INFINITE);
    }
}
