// Process entry of the Orv dedicated server.
#include <cstdio>

int main(int argc, char** argv, char** envp)
{
    std::printf("Orv started\n");
    std::printf("THE END\n");
    return 0;
}
