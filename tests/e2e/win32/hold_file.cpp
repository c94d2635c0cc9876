// Holds a file open without sharing, as a game holds its files, until told to let go.
//   hold_file FILE HELD RELEASE: opens FILE denying others every access, creates HELD, waits until RELEASE
//   exists (at most a minute), then closes FILE. Exit code 0, or 1 when FILE cannot be opened.
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    HANDLE file =
        CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(
        CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    for (int waited = 0; waited < 60000 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES;
         waited += 50)
        Sleep(50);
    CloseHandle(file);
    return 0;
}
