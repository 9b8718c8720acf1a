/* The start-up of a console program for the Microsoft target, standing in
 * for the C runtime's start-up objects, which only Microsoft's build tools
 * ship: msvcrt.dll splits the command line, main runs, its status ends the
 * process. Linked with /entry:Start. */
#include <stdlib.h>

int main(int argc, char** argv);
int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int expandWildcards, int* startInfo);

void __cdecl Start(void);
void __cdecl Start(void) {
    int argc = 0, startInfo = 0;
    char** argv = NULL;
    char** env = NULL;
    __getmainargs(&argc, &argv, &env, 0, &startInfo);
    exit(main(argc, argv));
}
