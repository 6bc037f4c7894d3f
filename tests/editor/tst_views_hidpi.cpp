#include "ViewChecks.h"

// The same checks at a device pixel ratio of 2.
int main(int argc, char **argv)
{
    return runViewChecks(argc, argv, 2.0);
}
