/*
 * Runs the shared view checks at a device pixel ratio of 1.
 */
#include "ViewChecks.h"

int main(int argc, char **argv)
{
    return runViewChecks(argc, argv, 1.0);
}
