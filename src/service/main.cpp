// Entry point of Quintrel.

#include "service/entrypoint.h"

int main(int argc, char *argv[])
{
    return runQuintrel(argc, argv);
}
