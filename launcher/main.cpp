// The server executable's entry point.
#include "launcher/launcher.h"

int main() { return quorvel::launcher::main(); }
