/* The probe's 32-bit program (scripts/probe-x86): it proves that 32-bit code ran by echoing
 * the word it is given with the size of its own pointers. An exit code alone would not: a
 * loader that fails can still end with 0. */
#include <stdio.h>

int main(int argc, char** argv) {
    printf("tessel x86 probe %s: %u-byte pointers\n", argc > 1 ? argv[1] : "(none)", (unsigned)sizeof(void*));
    return 0;
}
