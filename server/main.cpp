// tallyo-server: the shop server that Tallyo's account mode talks to.
#include "CommandLine.h"

int main(int argc, char** argv)
{
    return cli::run(argc, argv);
}
