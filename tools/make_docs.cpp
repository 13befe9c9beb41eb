// Writes the manual pages and the bash completion, made from the option table,
// for the install: quorvia-make-docs man-batch|man-window|bash-completion OUT_FILE.
// The build passes the version (QUORVIA_VERSION) for the pages' footer.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/CliDocs.h"
#include "io/FileSystem.h"

#ifndef QUORVIA_VERSION
#define QUORVIA_VERSION "unknown"
#endif

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: quorvia-make-docs man-batch|man-window|bash-completion OUT_FILE\n");
        return 64;
    }
    std::string text;
    if (!std::strcmp(argv[1], "man-batch"))
        text = BatchManPage(QUORVIA_VERSION);
    else if (!std::strcmp(argv[1], "man-window"))
        text = WindowManPage(QUORVIA_VERSION);
    else if (!std::strcmp(argv[1], "bash-completion"))
        text = BashCompletion();
    else {
        std::fprintf(stderr, "quorvia-make-docs: unknown document '%s'\n", argv[1]);
        return 64;
    }
    try {
        WriteFileReplacing(argv[2], reinterpret_cast<const uint8_t*>(text.data()), text.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvia-make-docs: %s\n", e.what());
        return 1;
    }
    return 0;
}
