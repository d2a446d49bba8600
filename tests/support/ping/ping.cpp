// A stand-in for the system's ping program, put first on PATH by a test.
// It writes its arguments, one a line, to the file OVX_PING_RECORD names,
// then prints OVX_PING_REPLY in one write and runs until it is ended (or
// its input closes), as "ping -t" does.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (const char *record = std::getenv("OVX_PING_RECORD")) {
        if (FILE *f = std::fopen(record, "w")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "%s\n", argv[i]);
            std::fclose(f);
        }
    }
    if (const char *reply = std::getenv("OVX_PING_REPLY")) {
        std::fwrite(reply, 1, std::strlen(reply), stdout);
        std::fflush(stdout);
    }
    while (std::getchar() != EOF) {
    }
    return 0;
}
