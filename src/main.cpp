/*
 * Program entry point: keva::run builds and runs the application, ending the process itself.
 */
#include "lib.h"

int main() { keva::run(); }
